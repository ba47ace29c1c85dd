// Unbounded recursion overflows the script stack.
#include "tamris.h"

int so_down(n)
{
    return so_down(n + 1) + 1;
}

int main()
{
    log_out("start");
    so_down(0);
    log_out("wrong");
    return 0;
}
