// System variables through the UI thread, the clipboard from its empty start
// and a message box, in a headless game.
#include "tamris.h"

int main()
{
    char buf[16];
    int r;

    log_out("fullscreen %d", getsystem("FullScreen"));
    log_out("to windowed %d", setsystem("fullscreen", 0));
    log_out("to full screen %d", setsystem("fullscreen", 1));
    log_out("desktop %d x %d x %d", getsystem("width"), getsystem("height"), getsystem("depth"));
    log_out("clip_read before any text %d", clip_read(buf, 16));
    log_out("clip_write %d", clip_write("abcdef"));
    r = clip_read(buf, 4);
    log_out("clip_read 4: %d %s", r, buf);
    r = clip_read(buf, 16);
    log_out("clip_read 16: %d %s", r, buf);
    log_out("mbox %d", mbox(0x104, "Question", "Go on?"));
    return 0;
}
