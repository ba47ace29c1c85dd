// The spellings of the base types; void is int.
#include "tamris.h"

// Declares variables with each spelling of the base types and logs values whose narrowing or
// shifts show the type each gives. tw_void is declared void yet returns 6.
void tw_void()
{
    return 6;
}

int main()
{
    signed char sc = 200;
    signed short ss = 40000;
    short int si = 40000;
    unsigned long ul = 0x80000000;
    unsigned int ui = 0x80000000;
    long int li = -5;
    signed int sgi = -6;
    signed long sl = -7;
    signed sg = -8;
    long lg = -9;
    void *vp = 0;
    void v = 3;

    log_out("char %d", sc);
    log_out("short %d %d", ss, si);
    // An unsigned shift of 0x80000000 brings in a zero, giving 0x40000000.
    log_out("unsigned %d %d", ul >> 1, ui >> 1);
    log_out("signed %d %d %d %d %d", li >> 1, sgi >> 1, sl >> 1, sg >> 1, lg >> 1);
    log_out("sizes %d %d %d %d", sizeof(signed char), sizeof(short int), sizeof(long int), sizeof(unsigned long));
    log_out("void %d %d %d", tw_void(), (int)(vp + 1), v + sizeof(void));
    return 0;
}
