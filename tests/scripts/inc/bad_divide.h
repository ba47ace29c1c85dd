// Constant division by zero on line 4.
int bd_value()
{
    return 1 / 0;
}
