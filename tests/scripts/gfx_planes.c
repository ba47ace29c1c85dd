// Planes from a script: the screen page exists at start, a free slot comes
// back through a pointer, and pixels written through ginfo's row address and
// step are what getpixel reads.
#include "tamris.h"

int main()
{
    int info[6];
    int slot;
    char *row;
    ginfo(0, info);
    log_out("screen %d bits %d", info[2], info[2] > 0);
    log_out("galloc %d", galloc(&slot, 4, 3, 24));
    log_out("slot %d", slot);
    ginfo(slot, info);
    log_out("size %d x %d, %d bits, step %d", info[0], info[1], info[2], info[3] != 0 ? info[4] : 0);
    row = (char *)info[3] + info[4] * 2;
    row[3] = 0x30;
    row[4] = 0x20;
    row[5] = 0x10;
    log_out("pixel (1,2) %06x, (1,1) %06x", getpixel(slot, 1, 2), getpixel(slot, 1, 1));
    log_out("outside %d, hsv %x", getpixel(slot, 4, 0), rgbtohsv(0xff0000));
    log_out("free %d, again %d", gfree(slot), getpixel(slot, 0, 0));
    return 0;
}
