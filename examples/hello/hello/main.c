// The hello game: greets, names its window and waits for a key or the close box.
#include "tamris.h"

// True while any key of the keyboard is down (the first entries are the
// mouse buttons).
int any_key_down()
{
    char keys[256];
    int i;

    if (!getkey(keys))
        return 0;
    for (i = 8; i < 256; i++)
        if (keys[i] & 0x80)
            return 1;
    return 0;
}

void main()
{
    log_out("Hello from Tamris!");
    caption("Hello from Tamris - press a key");
    key_init();
    while (!key_get() && !any_key_down())
        sleep(16);
    log_out("Goodbye.");
    exit();
}
