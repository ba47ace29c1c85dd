// Remainder by zero is the same runtime error.
#include "tamris.h"

int main()
{
    int a = 7, b = 0;

    log_out("start");
    a %= b;
    log_out("wrong %d", a);
    return 0;
}
