// update's rectangle against the screen, vpage and apage with their results
// and messages; a view page of another size than the screen is shown as far
// as it reaches.
#include "tamris.h"

void main()
{
    int r[4];

    r[0] = 1280; r[1] = 0; r[2] = 1400; r[3] = 10;
    log_out("right of the screen %d", update(r));
    r[0] = -10; r[1] = -10; r[2] = 0; r[3] = 0;
    log_out("touching the corner %d", update(r));
    r[0] = 30; r[1] = 30; r[2] = 10; r[3] = 10;
    log_out("inverted %d", update(r));
    r[0] = -10; r[1] = -10; r[2] = 20; r[3] = 20;
    log_out("over the corner %d", update(r));
    log_out("whole %d", update(0));
    log_out("wild rectangle %d", update(0x7FFFFFF0));

    log_out("vpage 1024 %d", vpage(1024));
    log_out("apage 1024 %d", apage(1024));
    log_out("vpage -1 %d", vpage(-1));
    log_out("vpage of an empty slot %d", vpage(7));
    galloc(7, 64, 48, 8);
    log_out("vpage 7 %d", vpage(7));
    log_out("apage 7 %d", apage(7));
    log_out("a smaller page %d", update(0));
    log_out("freeing the view page %d", gfree(7));
    log_out("setorg %d", setorg(0, 0));
    vpage(0);
    apage(0);
    log_out("freed now %d", gfree(7));
}
