// Integer division by a zero held in a variable stops the script.
#include "tamris.h"

int main()
{
    int a = 7, b = 0;

    log_out("start");
    log_out("quotient %d", a / b);
    log_out("wrong");
    return 0;
}
