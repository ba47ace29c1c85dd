// The program that rt_jump.c jumps to.
#include "tamris.h"

int main()
{
    log_out("next program");
    return 0;
}
