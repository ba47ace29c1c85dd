// Scene changes drawn straight onto the screen: the title whirls away into
// the dark (the effect engine), a finished game breaks into ever larger
// blocks (a filter).

// The screen as it is now, into P_SHOT.
void grab_screen()
{
    gcopy(P_SHOT, 0, 0, 0, 0, 0);
}

// A frame drawn without sprites.
void show_frame()
{
    update(0);
    replay_end_frame();
    frame_count++;
    sleep(replay_fast ? 1 : FRAME_MS);
}

void whirl_out()
{
    int i;

    grab_screen();
    if (!ef_init(0, 0, 0, P_SHOT, 0))
        return;
    for (i = 1; i <= 32; i++) {
        ef_whirl(0, i * i * 0.015);
        ef_copy(0);
        gfill(0, 0, 0, WIDTH, HEIGHT, (i * 7) << 24);
        show_frame();
    }
    ef_free(0);
}

void mosaic_out()
{
    int i;

    grab_screen();
    for (i = 1; i <= 24; i++) {
        mosaic(0, 0, 0, P_SHOT, 0, i * 2, i * 2);
        show_frame();
    }
}
