// A small sprite scene through the records scripts write: drawing, moving
// with the update rectangle, a child following its parent, hiding,
// releasing, the dummy record, a refused link, hit areas on sprites and
// the dirty rectangles.
#include "tamris.h"

// Sets up a 1280x720 background in image 1 and two 32-bit images, then drives sprite and hit-area
// records by writing their fields between sp_draw calls. Each sp_draw fills rect with its update
// rectangle, which show logs, and getpixel probes image 0. Later steps depend on earlier ones: the
// hit areas assume the ship already moved to 200,50, and the dirty-rectangle step reuses rect as
// input.
int rect[4];

void show(char *what)
{
    log_out("%s: %d %d %d %d", what, rect[0], rect[1], rect[2], rect[3]);
}

void main()
{
    struct BLENDMODE alpha;
    struct SPRITE *ship;
    struct SPRITE *flag;
    struct SPRITE *dummy;
    struct HITAREA *hull;
    struct HITAREA *mouse;

    galloc(1, 1280, 720, 24);
    gclear(1, 0, 0x000080);
    galloc(2, 16, 8, 32);
    gclear(2, 0, 0xFFFF0000);
    galloc(3, 4, 4, 32);
    gclear(3, 0, 0x8000FF00);
    alpha.mode = 5;
    alpha.alpha = 255;

    sp_flag(0);
    log_out("background was %d", sp_setbg(1));
    // The ship's 16x8 image 2 starts at 100,50; the flag, linked to it next, is given 4,-4, and
    // the probe at 105,47 lands on it.
    ship = sp_set(0, 2, 100, 50, 2, 0, 0);
    flag = sp_set(1, 2, 4, -4, 3, 0, &alpha);
    log_out("link %d", sp_link(ship, flag));
    log_out("count %d", getsystem("sp_count"));
    sp_draw(-1, rect);
    show("first draw");
    log_out("ship %06x, flag over blue %06x, beside %06x", getpixel(0, 100, 50), getpixel(0, 105, 47), getpixel(0, 99, 50));

    ship->x = 200;
    ship->flags = ship->flags | 1;
    sp_draw(-1, rect);
    show("moved");
    log_out("old place %06x, new %06x, flag %06x", getpixel(0, 100, 50), getpixel(0, 200, 50), getpixel(0, 205, 47));
    log_out("flag box %d %d %d %d", flag->box[0], flag->box[1], flag->box[2], flag->box[3]);
    sp_draw(-1, rect);
    show("nothing changed");

    hull = hit_set(0, 2, ship, 0, 7);
    mouse = hit_set(1, 1, 0, 0, 8);
    mouse->rect[0] = 210; mouse->rect[1] = 52; mouse->rect[2] = 211; mouse->rect[3] = 53;
    log_out("hull %d %d %d %d", hull->rect[0], hull->rect[1], hull->rect[2], hull->rect[3]);
    // 215,57 is the ship's last pixel at 200,50 with its 16x8 image, and the mouse rectangle
    // 210..211, 52..53 also lies inside it.
    log_out("point %d, check %d", hit_point(215, 57, 1) == hull, hit_check(mouse) == hull);
    ship->type = 1;
    sp_draw(-1, rect);
    show("hidden");
    log_out("after hiding %06x", getpixel(0, 200, 50));
    log_out("check %d", hit_check(mouse));

    dummy = sp_set(32, 2, 0, 0, 2, 0, 0);
    dummy->type = 2;
    log_out("dummy count %d", getsystem("sp_count"));
    log_out("reset of the dummy %d", sp_reset(dummy));
    log_out("cycle %d", sp_link(flag, ship));
    log_out("reset %d", sp_reset(ship));
    log_out("count %d", getsystem("sp_count"));
    sp_draw(-1, rect);
    log_out("after the draw %d", getsystem("sp_count"));
    log_out("hull in its group %d", hull->previous != 0);

    drt_init();
    // The rectangle marks 10,10 to 20,20, so after clearing to white the probe at 15,15 lies
    // inside it and 25,15 outside.
    rect[0] = 10; rect[1] = 10; rect[2] = 20; rect[3] = 20;
    drt_set(rect);
    gclear(0, 0, 0xFFFFFF);
    log_out("drt_copy %d", drt_copy(0, 0, 0, 1, 0));
    log_out("restored %06x, left alone %06x", getpixel(0, 15, 15), getpixel(0, 25, 15));
}
