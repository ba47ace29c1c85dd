// char and short: stores keep the low bytes, loads widen, ++/-- on bytes
// and words give zero-extended results, an assignment's value is the
// right-hand side.
#include "tamris.h"

int main()
{
    char c;
    unsigned char uc;
    short s;
    unsigned short us;
    char buf[2];
    int r;

    // 200 and 40000 lie outside the signed ranges, so with stores keeping the low bytes, c and s
    // should load as 200 - 256 = -56 and 40000 - 65536 = -25536, while uc and us keep 200 and
    // 40000.
    c = 200;
    uc = 200;
    s = 40000;
    us = 40000;
    log_out("load %d %d %d %d", c, uc, s, us);
    // Only the low parts survive: 0x34 = 52 in c and 0x5678 = 22136 in s.
    c = 0x1234;
    s = 0x12345678;
    log_out("low %d %d", c, s);
    // The logged value is 300 itself, the right-hand side, while the next read of c gives the low
    // byte 44.
    log_out("assign value %d", c = 300);
    log_out("after %d", c);
    c = 127;
    r = ++c;
    log_out("preinc %d %d", r, c);
    c = -1;
    r = c++;
    log_out("postinc %d %d", r, c);
    c = 0;
    r = --c;
    log_out("predec %d %d", r, c);
    uc = 0;
    r = uc--;
    log_out("postdec uchar %d %d", r, uc);
    s = 0;
    r = s--;
    log_out("postdec short %d %d", r, s);
    s = 32767;
    r = s++;
    log_out("postinc short %d %d", r, s);
    us = 65535;
    r = ++us;
    log_out("preinc ushort %d %d", r, us);
    buf[1] = 127;
    r = ++buf[1];
    log_out("element %d %d", r, buf[1]);
    // The condition tests the assigned value 256, not the stored low byte 0 that c then reads.
    if ((c = 256))
        log_out("c = 256 is true, c reads %d", c);
    s = 65536;
    if (s)
        log_out("wrong");
    else
        log_out("short holding 65536 tests false");
    c = 'A';
    log_out("%c%c", c, c + 1);
    c += 200;
    uc = 250;
    uc += 10;
    log_out("compound %d %d", c, uc);
    // -129 wraps to 127 in a char, and -65536 leaves a low word of 0 in s.
    c = -128;
    c -= 1;
    s = -32768;
    s = s * 2;
    log_out("wrap %d %d", c, s);
    return 0;
}
