// The music thread: plays the music the settings choose (the Ogg stream or
// the MIDI file, or none) and moves its volume smoothly towards what the
// scenes ask for, so that scenes fade the music without waiting for it.

int music_level = 100;   // the scene's wish, 0-100, scaled by the setting

void music_start(int kind)
{
    if (kind == MUSIC_OGG) {
        snd_loads(CH_MUSIC, "demo\\music.ogg");
        snd_setvol(CH_MUSIC, 0);
        snd_play(CH_MUSIC, 1);
    } else if (kind == MUSIC_MIDI) {
        midi_load("demo\\music.mid");
        midi_repeat(1);
        midi_setvol(0);
        midi_play(0);
    }
}

void music_stop(int kind)
{
    if (kind == MUSIC_OGG)
        snd_free(CH_MUSIC);
    else if (kind == MUSIC_MIDI)
        midi_free();
}

void music_thread(int arg)
{
    int playing, volume, target;

    playing = MUSIC_NONE;
    volume = 0;
    for (;;) {
        target = music_level * setting_volume / 100;
        // A change of music fades the old one out first.
        if (playing != setting_music) {
            target = 0;
            if (volume == 0) {
                music_stop(playing);
                playing = setting_music;
                music_start(playing);
            }
        }
        if (volume < target)
            volume = volume + 2 > target ? target : volume + 2;
        else if (volume > target)
            volume = volume - 3 < target ? target : volume - 3;
        if (playing == MUSIC_OGG)
            snd_setvol(CH_MUSIC, volume);
        else if (playing == MUSIC_MIDI)
            midi_setvol(volume);
        sleep(30);
    }
}

// A sound effect, unless the settings silence them.
void effect(int channel)
{
    if (setting_effects)
        snd_play(channel, 0);
}
