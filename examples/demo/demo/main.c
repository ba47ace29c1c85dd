// êØÇ–ÇÎÇ¢ (Star Picker), the Tamris demo game.
//
// A short movie, a title with a turning 3D gem and a menu, then a minute of
// steering a small ship through falling stars and rocks: stars score, rocks
// cost a life. The best five scores are kept in demo.dat (the system file),
// the settings in demo.ini. Music plays on its own script thread.
//
// Input: arrow keys, Enter/Space/Z and Escape/X, the mouse on the menu, or a
// joystick. A file replay.txt beside the game replaces the player's input
// (see replay.c), which is how the tests play it.
#include "tamris.h"

#define WIDTH 640
#define HEIGHT 480
#define FRAME_MS 16

// Planes
#define P_TITLE_ART 1   // title.png as loaded
#define P_TITLE 2       // the title screen's background: art, name, menu
#define P_SPACE 3       // space.png, tiling downwards
#define P_STARS 4       // stars.png, the faster parallax layer
#define P_FIELD 5       // the action scene's background, made every frame
#define P_SHIP 6
#define P_FLAME 7
#define P_STAR 8
#define P_ROCK 9
#define P_SPARK 10
#define P_HEART 11
#define P_PANEL 12
#define P_GEM 13        // the 3D gem is drawn here
#define P_GEM_SKIN 14   // the texture its crown reflects
#define P_SHOT 15       // a copy of the screen for transitions
#define P_BOARD 16      // the score and settings screens' background

// Sound channels
#define CH_MUSIC 0
#define CH_CATCH 1
#define CH_HIT 2
#define CH_SELECT 3
#define CH_OVER 4

// Sprite layers and hit-area groups
#define LAYER_THINGS 0
#define LAYER_SHIP 1
#define LAYER_SPARKS 2
#define LAYER_HUD 3
#define GROUP_SHIP 0
#define GROUP_STARS 1
#define GROUP_ROCKS 2
#define GROUP_MENU 5

// Music: none, the Ogg Vorbis stream or the MIDI file.
#define MUSIC_NONE 0
#define MUSIC_OGG 1
#define MUSIC_MIDI 2

// The settings (settings.c keeps them in demo.ini).
int setting_music = MUSIC_OGG;
int setting_volume = 80;
int setting_effects = 1;

// Blend records: alpha blending of 32-bit pictures.
struct BLENDMODE alpha_blend;

int frame_count;

#include "replay.c"
#include "input.c"
#include "text.c"
#include "music.c"
#include "scores.c"
#include "settings.c"
#include "transitions.c"
#include "title.c"
#include "game.c"

// Draws the sprites over the background, shows what changed and waits for
// the next frame. Every scene's loop ends its frame here.
void end_frame()
{
    int changed[4];

    sp_draw(-1, changed);
    update(changed);
    replay_end_frame();
    frame_count++;
    sleep(replay_fast ? 1 : FRAME_MS);
}

// The pictures every scene shares, loaded once from the archive.
void load_pictures()
{
    gload(P_TITLE_ART, "demo\\title.png");
    gload(P_SPACE, "demo\\space.png");
    gload(P_STARS, "demo\\stars.png");
    gload(P_SHIP, "demo\\ship.png");
    gload(P_FLAME, "demo\\flame.png");
    gload(P_STAR, "demo\\star.png");
    gload(P_ROCK, "demo\\rock.png");
    gload(P_SPARK, "demo\\spark.png");
    gload(P_HEART, "demo\\heart.png");
    gload(P_PANEL, "demo\\panel.png");
    galloc(P_TITLE, WIDTH, HEIGHT, 24);
    galloc(P_FIELD, WIDTH, HEIGHT, 24);
    galloc(P_SHOT, WIDTH, HEIGHT, 24);
    galloc(P_BOARD, WIDTH, HEIGHT, 24);
    alpha_blend.mode = 5;
    alpha_blend.alpha = 255;
}

void load_sounds()
{
    snd_load(CH_CATCH, "demo\\catch.wav");
    snd_load(CH_HIT, "demo\\hit.wav");
    snd_load(CH_SELECT, "demo\\select.wav");
    snd_load(CH_OVER, "demo\\gameover.wav");
}

// The opening movie, until it ends or a key skips it. A replay skips it:
// its pictures come when the decoder is ready, not at a fixed frame.
void play_intro()
{
    if (replaying || !media_open("demo\\intro.mpg"))
        return;
    media_play();
    input_poll();
    while (media_isplay()) {
        sleep(FRAME_MS);
        input_poll();
        if (ok_pressed() || back_pressed())
            break;
    }
    media_close();
}

void main()
{
    int choice, points;

    replay_load();
    srand(replaying ? replay_seed : getcount(0));
    caption("êØÇ–ÇÎÇ¢ - Tamris demo");
    settings_load();
    scores_load();
    load_pictures();
    load_sounds();
    fonts_init();
    thd_begin(music_thread, 0, 0, 0);
    thd_begin(twinkle_thread, 0, 0, 0);
    play_intro();
    for (;;) {
        choice = title_scene();
        if (choice == MENU_START) {
            points = game_scene();
            scores_scene(scores_add(points));
        } else if (choice == MENU_SCORES) {
            scores_scene(-1);
        } else if (choice == MENU_SETTINGS) {
            settings_scene();
        } else {
            break;
        }
    }
    exit();
}
