// The five best scores, in the system file demo.dat: read at start, written
// as soon as a score enters the table (the runtime replaces the file in one
// step, so a crash never leaves half a table). A check word catches a file
// damaged by other means; such a table starts empty.

#define SCORE_MAGIC 0x53544152   // "STAR"
#define SCORE_COUNT 5

struct SCORE {
    int points;
    unsigned short year;
    unsigned short month;
    unsigned short day;
    unsigned short spare;
};

struct SCOREFILE {
    int magic;
    struct SCORE entry[SCORE_COUNT];
    int check;
};

struct SCOREFILE table;

int scores_check()
{
    int *word;
    int i, sum;

    word = (int *)&table;
    sum = 0x1234567;
    for (i = 0; i < sizeof(table) / 4 - 1; i++)
        sum = sum * 31 + word[i];
    return sum;
}

void scores_save()
{
    table.check = scores_check();
    sysio(1);
}

// A replay's stress test: saves changing tables as fast as it can, until
// the process is killed; the file must always hold a whole table.
void scores_stress()
{
    int i, round;

    for (round = 1;; round++) {
        for (i = 0; i < SCORE_COUNT; i++)
            table.entry[i].points = round * 10 + i;
        scores_save();
    }
}

void scores_load()
{
    if (!sysfile("demo.dat", &table, sizeof(table)) || table.magic != SCORE_MAGIC || table.check != scores_check()) {
        memset(&table, 0, sizeof(table));
        table.magic = SCORE_MAGIC;
    }
    if (replay_savestress)
        scores_stress();
}

// Puts points into the table when they beat an entry: their place, or -1.
int scores_add(int points)
{
    unsigned short now[8];
    int place, i;

    for (place = 0; place < SCORE_COUNT && table.entry[place].points >= points; place++)
        ;
    if (place == SCORE_COUNT || points == 0)
        return -1;
    for (i = SCORE_COUNT - 1; i > place; i--)
        memcpy(&table.entry[i], &table.entry[i - 1], sizeof(struct SCORE));
    // A replay dates its scores the same every time, so its pictures agree.
    if (replaying) {
        now[0] = 2026;
        now[1] = 1;
        now[3] = 1;
    } else {
        gettime(now);
    }
    table.entry[place].points = points;
    table.entry[place].year = now[0];
    table.entry[place].month = now[1];
    table.entry[place].day = now[3];
    scores_save();
    return place;
}

// The space picture with the panel and a heading: the board the score and
// settings screens write on.
void board_begin(char *heading)
{
    gcopy(P_BOARD, 0, 0, P_SPACE, 0, 0);
    gcopy(P_BOARD, 160, 120, P_PANEL, 0, &alpha_blend);
    say(P_BOARD, FONT_MENU, 180, 128, INK_GOLD, heading);
}

void scores_scene(int fresh)
{
    struct SPRITE *star;
    char line[64];
    int i, ink;

    sp_init(-1);
    music_level = 100;
    board_begin("ハイスコア");
    for (i = 0; i < SCORE_COUNT; i++) {
        if (table.entry[i].points == 0)
            sprintf(line, "%d.   ---", i + 1);
        else
            sprintf(line, "%d.  %6d   %04d/%02d/%02d", i + 1, table.entry[i].points, table.entry[i].year,
                    table.entry[i].month, table.entry[i].day);
        ink = i == fresh ? INK_GOLD : INK_WHITE;
        say(P_BOARD, FONT_SMALL, 200, 176 + i * 34, ink, line);
    }
    say(P_BOARD, FONT_SMALL, 220, 392, INK_DIM, "Enter でタイトルへ");
    sp_setbg(P_BOARD);
    // A star turns beside a new entry.
    star = 0;
    if (fresh >= 0) {
        star = sp_set(LAYER_HUD, 2, 182, 188 + fresh * 34, P_STAR, 0, &alpha_blend);
        star->anchor_x = 16;
        star->anchor_y = 16;
        star->scale_x = star->scale_y = 0xA000;
    }
    for (;;) {
        input_poll();
        if (ok_pressed() || back_pressed())
            break;
        if (star)
            star->angle += 24;
        end_frame();
    }
    effect(CH_SELECT);
}
