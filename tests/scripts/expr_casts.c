// Casts: int<->float convert, casts between integer and pointer types only
// change the type; dereferencing an integer reads a char.
#include "tamris.h"

int main()
{
    int i = 300, n = -8, addr;
    unsigned u = 0x80000000;
    float f = 3.9, g = -3.9;
    char buf[4];

    log_out("float %d %d %f", (int)f, (int)g, (float)i);
    log_out("shift %d %d", (unsigned)n >> 1, (int)u >> 1);
    log_out("type only %d", (char)i);
    log_out("bits %x", *(int *)&f);
    buf[0] = 10;
    buf[1] = 200;
    buf[2] = 30;
    buf[3] = 0;
    addr = (int)buf;
    log_out("int deref %d %d", *(addr + 1), *addr);
    log_out("word %d %d", *(short *)buf, *(unsigned short *)buf);
    log_out("char ptr %d %d", *((char *)addr + 2), ((unsigned char *)buf)[1]);
    return 0;
}
