// Does not compile.
int main()
{
    return 8 / 0;
}
