// A function whose division fails at run time, for rterr_in_include.c.

int rt_ratio(int a, int b)
{
    int q;

    q = a / b;
    return q;
}
