// End of the include chain.
int chain_leaf()
{
    return 16;
}
