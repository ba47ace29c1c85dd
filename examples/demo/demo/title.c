// The title: the night sky with the game's name, a gem turning in 3D, a
// menu chosen with the keys, the joystick or the mouse, and a thread that
// makes a few stars twinkle while it shows.

#define MENU_START 0
#define MENU_SCORES 1
#define MENU_SETTINGS 2
#define MENU_QUIT 3
#define MENU_X 290
#define MENU_Y 236
#define MENU_STEP 44
#define TWINKLES 6

// Listed in the order of the MENU_ values, which are also the values of the hit areas.
char *menu_items[4] = {"はじめる", "ハイスコア", "せってい", "おわる"};

int gem_model;
float gem_at[3] = {0, 0, 4.5};
float origin[3] = {0, 0, 0};
struct P3DLIGHT gem_light;

// Shared with twinkle_thread. It is set only after every twinkle sprite exists and cleared before
// the scene ends, so the thread touches those sprites only while they belong to the title.
int title_showing;
struct SPRITE *twinkle[TWINKLES];

// The gem's skin: bands of teal and violet that its crown reflects.
void gem_init()
{
    struct P3DMATERIAL crown, pavilion;
    int y, t;

    galloc(P_GEM, 200, 200, 32);
    galloc(P_GEM_SKIN, 64, 64, 24);
    for (y = 0; y < 64; y++) {
        t = (tsin(y * 96) >> 9) + 128;
        // Each row gets one colour, so the skin is horizontal bands. Alpha is FF, red is t*3/4+60,
        // green is 200-t/2 and blue is 255-t/4.
        gfill(P_GEM_SKIN, 0, y, 64, 1, 0xFF000000 | (t * 3 / 4 + 60) << 16 | (200 - t / 2) << 8 | 255 - t / 4);
    }
    p3d_init(P_GEM, 260.0, 0.5, 50.0);
    // A nonzero gem_model is what title_scene tests, so the model, skin and materials are built
    // only on the first visit.
    gem_model = p3d_load("demo\\gem.mdl");
    crown.color = 0x303030;
    crown.texture = p3d_tex(P_GEM_SKIN);
    crown.type = 10;
    p3d_material(gem_model, 0, &crown);
    pavilion.color = 0x7050D0;
    pavilion.texture = 0;
    pavilion.type = 2;
    p3d_material(gem_model, 1, &pavilion);
    gem_light.r = 0.9;
    gem_light.g = 0.9;
    gem_light.b = 1.0;
    gem_light.range = 0.0;
    gem_light.type = 0;
}

void gem_draw(int t)
{
    float angles[3];

    gclear(P_GEM, 0, 0);
    p3d_clear();
    p3d_view(origin, origin);
    p3d_env(0.3, 0.3, 0.35);
    p3d_light(&gem_light, -0.6, -0.5, 0.0);
    angles[0] = 0.8;
    angles[1] = t * 0.025;
    angles[2] = 0.0;
    p3d_setobj(gem_model, gem_at, angles);
    p3d_render();
}

// Twinkling stars over the sky, on a thread of their own. It only scales
// sprites and draws no random numbers, so a replay's game stays the same.
void twinkle_thread(int arg)
{
    int i, phase;

    for (phase = 0;; phase++) {
        if (title_showing) {
            for (i = 0; i < TWINKLES; i++) {
                if (!twinkle[i])
                    continue;
                // Each star's phase is offset by i*350, so the six stars pulse out of step.
                twinkle[i]->scale_x = twinkle[i]->scale_y = 0x4000 + ((tsin(phase * 40 + i * 350) + 65536) >> 2);
            }
        }
        sleep(40);
    }
}

void title_draw(int selected)
{
    char line[64];
    int i;

    // The whole picture is copied fresh from the art, so the old highlight does not stay behind
    // when the selection changes.
    gcopy(P_TITLE, 0, 0, P_TITLE_ART, 0, 0);
    say(P_TITLE, FONT_TITLE, 206, 62, INK_GOLD, "星ひろい");
    say(P_TITLE, FONT_SMALL, 262, 140, INK_DIM, "Tamris demo");
    for (i = 0; i < 4; i++)
        say(P_TITLE, FONT_MENU, MENU_X, MENU_Y + i * MENU_STEP, i == selected ? INK_WHITE : INK_DIM, menu_items[i]);
    // The top entry is the highest score, so it is shown only once any score exists.
    if (table.entry[0].points > 0) {
        sprintf(line, "ベスト  %d", table.entry[0].points);
        say(P_TITLE, FONT_SMALL, 24, 440, INK_WHITE, line);
    }
    say(P_TITLE, FONT_SMALL, 372, 440, INK_DIM, "↑↓ えらぶ  Enter けってい");
    sp_setbg(P_TITLE);
}

int title_scene()
{
    struct SPRITE *gem, *cursor;
    struct HITAREA *item;
    int rect[4];
    int selected, chosen, i, t;

    sp_init(-1);
    if (!gem_model)
        gem_init();
    gem = sp_set(LAYER_THINGS, 2, 70, 200, P_GEM, 0, &alpha_blend);
    cursor = sp_set(LAYER_HUD, 2, MENU_X - 26, MENU_Y + 16, P_STAR, 0, &alpha_blend);
    cursor->anchor_x = 16;
    cursor->anchor_y = 16;
    cursor->scale_x = cursor->scale_y = 0xB000;
    for (i = 0; i < TWINKLES; i++) {
        // This parses as 40 + (i*109)%560. For i=3 the sprite is at x = 40 + 327 = 367 and y = 30
        // + 213%170 = 73.
        twinkle[i] = sp_set(LAYER_SPARKS, 2, 40 + i * 109 % 560, 30 + i * 71 % 170, P_SPARK, 0, &alpha_blend);
        twinkle[i]->anchor_x = 8;
        twinkle[i]->anchor_y = 8;
    }
    title_showing = 1;
    for (i = 0; i < 4; i++) {
        // Each rectangle covers a whole menu row, MENU_STEP pixels high. Its value is the item's
        // index.
        rect[0] = MENU_X - 40;
        rect[1] = MENU_Y + i * MENU_STEP;
        rect[2] = MENU_X + 160;
        rect[3] = rect[1] + MENU_STEP;
        hit_set(GROUP_MENU, 1 << GROUP_MENU, 0, rect, i);
    }
    music_level = 100;
    selected = MENU_START;
    chosen = -1;
    title_draw(selected);
    for (t = 0; chosen < 0; t++) {
        input_poll();
        // The old selection is kept so that the sound plays and the board is redrawn only when the
        // selection really changes.
        i = selected;
        if (up_pressed())
            selected = (selected + 3) % 4;
        if (down_pressed())
            selected = (selected + 1) % 4;
        item = hit_point(mouse_x, mouse_y, 1 << GROUP_MENU);
        // The pointer changes the selection only when it moves, so a still mouse does not undo key
        // presses.
        if (item && mouse_moved)
            selected = item->value;
        if (selected != i) {
            effect(CH_SELECT);
            title_draw(selected);
        }
        if (ok_pressed() || (item && mouse_clicked))
            chosen = selected;
        // This is tested after Enter, so Escape wins if both arrive in one frame.
        if (back_pressed())
            chosen = MENU_QUIT;
        gem_draw(t);
        cursor->y = MENU_Y + 16 + selected * MENU_STEP;
        cursor->angle = t * 12;
        end_frame();
    }
    title_showing = 0;
    effect(CH_SELECT);
    if (chosen == MENU_START) {
        // The music fades down towards 40 over the whirl instead of stopping.
        music_level = 40;
        whirl_out();
    }
    return chosen;
}
