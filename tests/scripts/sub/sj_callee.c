// Jumps back into the program that called it.
#include "tamris.h"

extern int sj_buffer;

int main()
{
    log_out("callee");
    longjmp(sj_buffer, 9);
    log_out("wrong");
    return 0;
}
