// The hello game: draws an evening landscape, names its window and waits for
// a key or the close box.
#include "tamris.h"

#define WIDTH 640
#define HEIGHT 480
#define HORIZON 330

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

// A sky from deep blue to orange.
void draw_sky()
{
    int y, t;

    for (y = 0; y < HORIZON; y++) {
        t = y * 255 / HORIZON;
        gfill(0, 0, y, WIDTH, 1, 0xFF000000 | (t << 16) | ((t * 96 / 255 + 24) << 8) | (160 - t * 120 / 255));
    }
}

// The ground below the horizon, darker towards the player.
void draw_ground()
{
    int y, t;

    for (y = HORIZON; y < HEIGHT; y++) {
        t = (y - HORIZON) * 255 / (HEIGHT - HORIZON);
        gfill(0, 0, y, WIDTH, 1, 0xFF000000 | ((40 - t * 30 / 255) << 16) | ((90 - t * 60 / 255) << 8) | 30);
    }
}

// The setting sun: a filled octagon with a soft halo. Angles are in 2048ths
// of a turn, sines in 16.16.
void draw_sun(int cx, int cy, int r)
{
    int p[16];
    int i, k;

    for (k = 3; k >= 0; k--) {
        for (i = 0; i < 8; i++) {
            p[i * 2] = cx + (r + k * 8) * (tcos(i * 256 + 128) >> 8) / 256;
            p[i * 2 + 1] = cy + (r + k * 8) * (tsin(i * 256 + 128) >> 8) / 256;
        }
        gpoly(0, p, 8, k == 0 ? 0xFFFFE080 : 0x30FFC060);
    }
}

// Mountains as lines from the horizon to their peaks.
void draw_mountains()
{
    int x;

    for (x = 0; x < WIDTH; x++)
        gline(0, x, HORIZON, x, HORIZON - 20 - ((tsin(x * 5) + tsin(x * 13 + 300) + 131072) >> 12), 0xFF302040);
}

void main()
{
    draw_sky();
    draw_sun(430, HORIZON - 30, 48);
    draw_mountains();
    draw_ground();
    gfill(0, 80, 360, 120, 60, 0xC0203060);
    gline(0, 80, 360, 200, 360, 0xFFFFFFFF);
    update(0);

    log_out("Hello from Tamris!");
    caption("Hello from Tamris - press a key");
    key_init();
    while (!key_get() && !any_key_down())
        sleep(16);
    log_out("Goodbye.");
    exit();
}
