// The hello game (CP932, as game scripts are): an opening movie (Space or
// Escape skips it), then an evening landscape as the sprites' background
// with a title, a sun that turns and birds that fly
// across it to looping music (Ogg Vorbis, or MIDI after M); Space rings a
// chime, Escape or the close box ends it.
#include "tamris.h"

#define WIDTH 640
#define HEIGHT 480
#define HORIZON 330
#define BIRDS 7
#define LANDSCAPE 1
#define BIRD 2
#define SUN 3
#define CHIME 0
#define MUSIC 1
#define VK_SPACE 0x20
#define VK_ESCAPE 0x1B
#define VK_M 0x4D

// True while the key is down.
int key_down(int key)
{
    char keys[256];

    if (!getkey(keys))
        return 0;
    return (keys[key] & 0x80) != 0;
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

// A filled octagon of radius r around (cx, cy). Angles are in 2048ths of
// a turn, sines in 16.16.
void draw_octagon(int plane, int cx, int cy, int r, int argb)
{
    int p[16];
    int i;

    for (i = 0; i < 8; i++) {
        p[i * 2] = cx + r * (tcos(i * 256 + 128) >> 8) / 256;
        p[i * 2 + 1] = cy + r * (tsin(i * 256 + 128) >> 8) / 256;
    }
    gpoly(plane, p, 8, argb);
}

// Mountains as lines from the horizon to their peaks.
void draw_mountains()
{
    int x;

    for (x = 0; x < WIDTH; x++)
        gline(0, x, HORIZON, x, HORIZON - 20 - ((tsin(x * 5) + tsin(x * 13 + 300) + 131072) >> 12), 0xFF302040);
}

// The title in smooth Japanese and a line of Latin, on the landscape, in
// active-palette entry 250.
void draw_titles()
{
    struct FONTSPEC font;

    pal_set(250, 0xFFF4D8);
    pal_change();
    memset(&font, 0, sizeof(font));
    strcpy(font.face, "‚l‚r ‚oƒSƒVƒbƒN");
    font.height = -34;
    font.style = 1 | 16;    // bold, smooth
    font_set(1, &font);
    font_use(1);
    gtext(LANDSCAPE, 24, 392, 250, "—[•é‚ê‚Ì‹u");
    strcpy(font.face, "DejaVu Sans");
    font.height = -16;
    font.style = 16;
    font_set(2, &font);
    font_use(2);
    gtext(LANDSCAPE, 26, 440, 250, "Space: a chime   M: Ogg or MIDI music   Esc: goodbye");
}

// The pictures the sprites show, on transparent 32-bit planes: a sun with
// rays (so that its turning shows) and a bird with its wings up.
void make_pictures()
{
    int i;

    galloc(SUN, 128, 128, 32);
    gclear(SUN, 0, 0);
    for (i = 0; i < 8; i++)
        gline(SUN, 64, 64, 64 + (tcos(i * 256) >> 10), 64 + (tsin(i * 256) >> 10), 0x90FFD070);
    draw_octagon(SUN, 64, 64, 40, 0xFFFFE080);

    galloc(BIRD, 24, 12, 32);
    gclear(BIRD, 0, 0);
    for (i = 0; i < 2; i++) {
        gline(BIRD, 0, 1 + i, 12, 8 + i, 0xFF181020);
        gline(BIRD, 12, 8 + i, 23, 1 + i, 0xFF181020);
    }
}

// The opening movie over the whole view, until it ends or a key skips it.
void play_opening()
{
    if (!media_open("hello\\opening.mpg"))
        return;
    media_play();
    while (media_isplay() && !key_down(VK_SPACE) && !key_down(VK_ESCAPE))
        sleep(20);
    media_close();
    while (key_down(VK_SPACE) || key_down(VK_ESCAPE))
        sleep(20);
}

void main()
{
    struct BLENDMODE alpha;
    struct SPRITE *sun;
    struct SPRITE *bird[BIRDS];
    int changed[4];
    int i, frame, space_was_down, m_was_down;

    play_opening();
    draw_sky();
    draw_mountains();
    draw_ground();
    gfill(0, 440, 360, 120, 60, 0xC0203060);
    gline(0, 440, 360, 560, 360, 0xFFFFFFFF);
    galloc(LANDSCAPE, WIDTH, HEIGHT, 24);
    gcopy(LANDSCAPE, 0, 0, 0, 0, 0);
    draw_titles();
    make_pictures();

    // The sun behind the mountains' layer would need a cut-out; it sits in
    // the sky above them instead, turning slowly.
    alpha.mode = 5;
    alpha.alpha = 255;
    sp_setbg(LANDSCAPE);
    sun = sp_set(0, 2, 430, HORIZON - 120, SUN, 0, &alpha);
    sun->anchor_x = 64;
    sun->anchor_y = 64;
    for (i = 0; i < BIRDS; i++) {
        bird[i] = sp_set(1, 2, i * 97 % WIDTH, 60 + i * 31 % 140, BIRD, 0, &alpha);
        bird[i]->anchor_x = 12;
        bird[i]->anchor_y = 6;
        bird[i]->scale_x = bird[i]->scale_y = 0x8000 + i * 0x2000;
    }

    // The music streams from the archive and loops; the chime is small
    // enough to load whole.
    snd_loads(MUSIC, "hello\\music.ogg");
    snd_setvol(MUSIC, 80);
    snd_play(MUSIC, 1);
    snd_load(CHIME, "hello\\chime.wav");
    midi_load("hello\\music.mid");
    midi_repeat(1);

    log_out("Hello from Tamris!");
    caption("Hello from Tamris - Space: a chime, Esc: goodbye");
    space_was_down = m_was_down = 0;
    for (frame = 0; !key_down(VK_ESCAPE); frame++) {
        // The chime rings from where the sun stands.
        if (key_down(VK_SPACE) && !space_was_down) {
            snd_setpan(CHIME, (sun->x - WIDTH / 2) * 100 / (WIDTH / 2));
            snd_play(CHIME, 0);
        }
        space_was_down = key_down(VK_SPACE);
        // M changes between the streamed Ogg and the synthesizer's MIDI.
        if (key_down(VK_M) && !m_was_down) {
            if (midi_isplay()) {
                midi_stop(0);
                snd_play(MUSIC, 1);
            } else {
                snd_stop(MUSIC);
                midi_play(0);
            }
        }
        m_was_down = key_down(VK_M);
        sun->angle = frame * 2;
        for (i = 0; i < BIRDS; i++) {
            bird[i]->x = (bird[i]->x + 1 + i % 3) % (WIDTH + 40);
            bird[i]->y = 60 + i * 31 % 140 + (tsin(frame * 16 + i * 300) >> 13);
            bird[i]->mirror_y = (frame / 8 + i) % 2;
        }
        sp_draw(-1, changed);
        update(changed);
        sleep(16);
    }
    log_out("Goodbye.");
    exit();
}
