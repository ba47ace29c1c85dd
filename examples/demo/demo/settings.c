// Settings, kept in demo.ini beside the game (a name without a folder
// would live in the Windows folder, shared by every game): which music
// plays, its volume, and whether sound effects play.

#define INI_FILE ".\\demo.ini"

// Indexed by setting_music. The settings scene keeps that value in 0..2 by stepping it modulo 3,
// so each value has a name here.
char *music_names[3] = {"なし", "Ogg Vorbis", "MIDI"};

void settings_load()
{
    setting_music = ini_geti("Sound", "Music", MUSIC_OGG, INI_FILE);
    setting_volume = ini_geti("Sound", "Volume", 80, INI_FILE);
    setting_effects = ini_geti("Sound", "Effects", 1, INI_FILE);
    // A missing or damaged file falls back to the same defaults as a missing key. Effects is not
    // range-checked: any nonzero value counts as on, because effect() and the toggle below only
    // test it for truth.
    if (setting_music < MUSIC_NONE || setting_music > MUSIC_MIDI)
        setting_music = MUSIC_OGG;
    if (setting_volume < 0 || setting_volume > 100)
        setting_volume = 80;
}

void settings_save()
{
    ini_seti("Sound", "Music", setting_music, INI_FILE);
    ini_seti("Sound", "Volume", setting_volume, INI_FILE);
    ini_seti("Sound", "Effects", setting_effects, INI_FILE);
}

// The board: the space picture, the panel and one line per setting.
void settings_draw(int selected)
{
    char line[64];
    int y;

    board_begin("せってい");
    y = 170;
    say(P_BOARD, FONT_MENU, 190, y, selected == 0 ? INK_GOLD : INK_WHITE, "ミュージック");
    say(P_BOARD, FONT_MENU, 360, y, selected == 0 ? INK_GOLD : INK_DIM, music_names[setting_music]);
    y += 44;
    sprintf(line, "%d", setting_volume);
    say(P_BOARD, FONT_MENU, 190, y, selected == 1 ? INK_GOLD : INK_WHITE, "おんりょう");
    say(P_BOARD, FONT_MENU, 360, y, selected == 1 ? INK_GOLD : INK_DIM, line);
    y += 44;
    say(P_BOARD, FONT_MENU, 190, y, selected == 2 ? INK_GOLD : INK_WHITE, "こうかおん");
    say(P_BOARD, FONT_MENU, 360, y, selected == 2 ? INK_GOLD : INK_DIM, setting_effects ? "オン" : "オフ");
    y += 44;
    say(P_BOARD, FONT_MENU, 190, y, selected == 3 ? INK_GOLD : INK_WHITE, "もどる");
    say(P_BOARD, FONT_SMALL, 150, 392, INK_DIM, "↑↓ えらぶ   ←→ かえる   Esc もどる");
    sp_setbg(P_BOARD);
}

void settings_scene()
{
    int selected, step;

    sp_init(-1);
    selected = 0;
    settings_draw(selected);
    for (;;) {
        input_poll();
        // Escape always leaves. Enter leaves only on the last line, もどる. On the other lines Enter
        // steps the value forward like the right key.
        if (back_pressed() || (ok_pressed() && selected == 3))
            break;
        // Right or Enter gives +1 and left gives -1. If both are pressed, right wins.
        step = right_pressed() || ok_pressed() ? 1 : left_pressed() ? -1 : 0;
        if (up_pressed() || down_pressed()) {
            selected = (selected + (up_pressed() ? 3 : 1)) % 4;
            effect(CH_SELECT);
            settings_draw(selected);
        } else if (step != 0 && selected < 3) {
            if (selected == 0)
                setting_music = (setting_music + 3 + step) % 3;
            else if (selected == 1)
                setting_volume = setting_volume + step * 10 < 0 ? 0 : setting_volume + step * 10 > 100 ? 100 : setting_volume + step * 10;
            else
                setting_effects = !setting_effects;
            effect(CH_SELECT);
            settings_draw(selected);
        }
        end_frame();
    }
    // The file is written once, on leaving. The music thread already reads the settings every
    // pass, so a change is heard while the scene is still shown.
    settings_save();
    effect(CH_SELECT);
}
