// The action scene: the ship (with its flame as a child sprite) follows the
// arrow keys, the joystick or the mouse; stars and rocks fall and turn;
// hit areas bound to the sprites tell what the ship touched. The space
// behind scrolls in two layers and carries the score.

#define STARS 8
#define ROCKS 6
#define THINGS (STARS + ROCKS)
#define SPARKS 24
#define LIVES 3
#define SHIP_Y 410
#define SUB 16          // things move in sixteenths of a pixel (sprite shift 4)

struct SPRITE *ship, *flame, *heart[LIVES];
struct HITAREA *ship_area;
struct SPRITE *thing[THINGS];       // stars first, then rocks
struct HITAREA *thing_area[THINGS];
int thing_speed[THINGS], thing_spin[THINGS];
struct SPRITE *spark[SPARKS];
int spark_dx[SPARKS], spark_dy[SPARKS], spark_life[SPARKS];
int score, lives, safe_frames;

// The background of frame t: space moving down slowly, the brighter stars
// faster, then the score and the time left written over them.
void field_draw(int t, int paused)
{
    int rect[4];
    char line[64];
    int y;

    y = t / 3 % HEIGHT;
    gcopy(P_FIELD, 0, y, P_SPACE, 0, 0);
    rect[0] = 0;
    rect[1] = HEIGHT - y;
    rect[2] = WIDTH;
    rect[3] = HEIGHT;
    gcopy(P_FIELD, 0, 0, P_SPACE, rect, 0);
    y = t * 2 % HEIGHT;
    gcopy(P_FIELD, 0, y, P_STARS, 0, &alpha_blend);
    rect[1] = HEIGHT - y;
    gcopy(P_FIELD, 0, 0, P_STARS, rect, &alpha_blend);
    sprintf(line, "スコア  %d", score);
    say(P_FIELD, FONT_SMALL, 16, 10, INK_WHITE, line);
    sprintf(line, "のこり  %d", (game_frames - t + 59) / 60);
    say(P_FIELD, FONT_SMALL, 520, 10, INK_WHITE, line);
    if (paused)
        say(P_FIELD, FONT_TITLE, 230, 190, INK_GOLD, "ポーズ");
    sp_bgorg(0, 0);
}

// Sprites for everything, hidden until needed, with their hit areas.
void game_setup()
{
    int i;

    sp_init(-1);
    sp_setbg(P_FIELD);
    ship = sp_set(LAYER_SHIP, 2, WIDTH / 2, SHIP_Y, P_SHIP, 0, &alpha_blend);
    ship->anchor_x = 24;
    ship->anchor_y = 24;
    flame = sp_set(LAYER_SHIP, 2, 0, 20, P_FLAME, 0, &alpha_blend);
    flame->anchor_x = 8;
    flame->anchor_y = 0;
    sp_link(ship, flame);
    // The ship's area is smaller than its picture: grazing a rock is fair.
    ship_area = hit_set(GROUP_SHIP, 1 << GROUP_STARS | 1 << GROUP_ROCKS, ship, 0, 0);
    ship_area->rect[0] = 12;
    ship_area->rect[1] = 8;
    ship_area->rect[2] = 36;
    ship_area->rect[3] = 42;
    for (i = 0; i < THINGS; i++) {
        thing[i] = sp_set(LAYER_THINGS, 1, 0, -64 * SUB, i < STARS ? P_STAR : P_ROCK, 0, &alpha_blend);
        thing[i]->shift = 4;
        thing[i]->anchor_x = thing[i]->anchor_y = i < STARS ? 16 : 24;
        thing_area[i] = hit_set(i < STARS ? GROUP_STARS : GROUP_ROCKS, 1 << GROUP_SHIP, thing[i], 0, i);
    }
    for (i = 0; i < SPARKS; i++) {
        spark[i] = sp_set(LAYER_SPARKS, 1, 0, 0, P_SPARK, 0, &alpha_blend);
        spark[i]->shift = 4;
        spark[i]->anchor_x = spark[i]->anchor_y = 8;
        spark_life[i] = 0;
    }
    for (i = 0; i < LIVES; i++) {
        heart[i] = sp_set(LAYER_HUD, 2, 520 + i * 22, 40, P_HEART, 0, &alpha_blend);
    }
    score = 0;
    lives = LIVES;
    safe_frames = 0;
}

// A star or a rock from above, somewhere across the screen. Rocks come in
// sizes; their hit area, which does not scale, is sized to match.
void spawn(int first, int last, int t)
{
    int i, size;

    for (i = first; i < last && thing[i]->type == 2; i++)
        ;
    if (i == last)
        return;
    thing[i]->type = 2;
    thing[i]->x = (32 + rand() % (WIDTH - 64)) * SUB;
    thing[i]->y = -40 * SUB;
    thing_speed[i] = 28 + rand() % 36 + t / 40;
    thing_spin[i] = rand() % 49 - 24;
    if (i >= STARS) {
        size = 0xA000 + rand() % 0x9000;
        thing[i]->scale_x = thing[i]->scale_y = size;
        size = 15 * size >> 16;
        thing_area[i]->rect[0] = thing_area[i]->rect[1] = 24 - size;
        thing_area[i]->rect[2] = thing_area[i]->rect[3] = 24 + size;
    } else {
        thing_area[i]->rect[0] = thing_area[i]->rect[1] = 5;
        thing_area[i]->rect[2] = thing_area[i]->rect[3] = 27;
    }
}

// Sparks flying out of a thing that was caught or hit.
void burst(struct SPRITE *from, int count)
{
    int i;

    for (i = 0; i < SPARKS && count > 0; i++) {
        if (spark_life[i] > 0)
            continue;
        spark[i]->type = 2;
        spark[i]->x = from->x;
        spark[i]->y = from->y;
        spark_dx[i] = tcos(count * 300 + rand() % 200) >> 11;
        spark_dy[i] = tsin(count * 300 + rand() % 200) >> 11;
        spark_life[i] = 24;
        count--;
    }
}

void move_things(int t)
{
    int i;

    for (i = 0; i < THINGS; i++) {
        if (thing[i]->type != 2)
            continue;
        thing[i]->y += thing_speed[i];
        thing[i]->angle += thing_spin[i];
        if (thing[i]->y > (HEIGHT + 48) * SUB)
            thing[i]->type = 1;
    }
    for (i = 0; i < SPARKS; i++) {
        if (spark_life[i] == 0)
            continue;
        spark[i]->x += spark_dx[i];
        spark[i]->y += spark_dy[i];
        spark[i]->scale_x = spark[i]->scale_y = spark_life[i] * 0x10000 / 24;
        if (--spark_life[i] == 0)
            spark[i]->type = 1;
    }
    if (rand() % 100 < 5)
        spawn(0, STARS, t);
    if (rand() % 1000 < 25 + t / 60)
        spawn(STARS, THINGS, t);
}

void move_ship(int t)
{
    int speed;

    speed = 0;
    if (left_held())
        speed = -6;
    if (right_held())
        speed = 6;
    if (mouse_moved && mouse_x >= 0)
        speed = mouse_x > ship->x + 6 ? 6 : mouse_x < ship->x - 6 ? -6 : mouse_x - ship->x;
    ship->x += speed;
    ship->x = ship->x < 24 ? 24 : ship->x > WIDTH - 24 ? WIDTH - 24 : ship->x;
    ship->angle = speed * 8;
    flame->scale_y = 0xA000 + rand() % 0x8000;
    // After a hit the ship blinks and rocks pass through it for a while.
    if (safe_frames > 0) {
        safe_frames--;
        ship->type = safe_frames / 4 % 2 ? 1 : 2;
        flame->type = ship->type;
        if (safe_frames == 0)
            ship_area->targets = 1 << GROUP_STARS | 1 << GROUP_ROCKS;
    }
}

// What the ship touched this frame.
void collide()
{
    struct HITAREA *area;
    int i;

    while ((area = hit_check(ship_area)) != 0) {
        i = area->value;
        thing[i]->type = 1;
        if (i < STARS) {
            score += 10;
            effect(CH_CATCH);
            burst(thing[i], 6);
        } else {
            lives--;
            heart[lives]->type = 1;
            effect(CH_HIT);
            burst(thing[i], 12);
            safe_frames = 90;
            ship_area->targets = 1 << GROUP_STARS;
        }
    }
}

// A game: its score when the time is up or the lives are gone.
int game_scene()
{
    int t, paused;

    game_setup();
    music_level = 100;
    paused = 0;
    for (t = 0; t < game_frames && lives > 0;) {
        input_poll();
        if (pressed(VK_P) || back_pressed())
            paused = !paused;
        if (!paused) {
            move_ship(t);
            move_things(t);
            collide();
            t++;
        }
        field_draw(t, paused);
        end_frame();
    }
    // The ship stays visible in the last picture, even mid-blink.
    ship->type = flame->type = 2;
    end_frame();
    effect(CH_OVER);
    music_level = 30;
    mosaic_out();
    return score;
}
