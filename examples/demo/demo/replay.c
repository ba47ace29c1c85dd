// Replays: a file replay.txt beside the game plays it instead of the player.
// One command per line, "FRAME COMMAND ARGUMENTS", frames counted from the
// start (each scene's frame counts once), '#' starts a comment:
//
//   0 seed 7            the random numbers of this replay
//   0 fast              frames follow each other without waiting
//   0 length 600        a game lasts 600 frames instead of a minute
//   30 press RETURN     the key is down for that one frame
//   60 hold LEFT 45     the key is down for 45 frames
//   200 shot game.png   the screen is saved after that frame is shown
//   900 quit            the game ends
//   0 savestress        the scores are saved over and over, forever
//
// Keys: UP DOWN LEFT RIGHT RETURN ESCAPE SPACE Z X P.

#define MAX_EVENTS 256
#define EV_KEY 1
#define EV_SHOT 2
#define EV_QUIT 3

int replaying, replay_fast, replay_seed, replay_savestress;
int game_frames = 60 * 60;
int ev_count;
int ev_frame[MAX_EVENTS], ev_kind[MAX_EVENTS], ev_key[MAX_EVENTS], ev_length[MAX_EVENTS];
char ev_name[MAX_EVENTS][64];

char *key_names[10] = {"UP", "DOWN", "LEFT", "RIGHT", "RETURN", "ESCAPE", "SPACE", "Z", "X", "P"};
int key_codes[10] = {0x26, 0x28, 0x25, 0x27, 0x0D, 0x1B, 0x20, 0x5A, 0x58, 0x50};

int key_code(char *name)
{
    int i;

    for (i = 0; i < 10; i++)
        if (strcmpi(name, key_names[i]) == 0)
            return key_codes[i];
    return 0;
}

// The next word of the line being read, or "" at its end.
char *next_word()
{
    char *word;

    word = strtok(0, " \t\r\n");
    return word ? word : "";
}

void replay_line(char *line)
{
    char *word;
    int frame;

    word = strtok(line, " \t\r\n");
    if (!word || word[0] == '#' || ev_count == MAX_EVENTS)
        return;
    frame = strtol(word, 0, 10);
    word = next_word();
    if (strcmp(word, "seed") == 0) {
        replay_seed = strtol(next_word(), 0, 10);
    } else if (strcmp(word, "fast") == 0) {
        replay_fast = 1;
    } else if (strcmp(word, "length") == 0) {
        game_frames = strtol(next_word(), 0, 10);
    } else if (strcmp(word, "savestress") == 0) {
        replay_savestress = 1;
    } else if (strcmp(word, "press") == 0 || strcmp(word, "hold") == 0) {
        ev_kind[ev_count] = EV_KEY;
        ev_frame[ev_count] = frame;
        ev_key[ev_count] = key_code(next_word());
        ev_length[ev_count] = word[0] == 'p' ? 1 : strtol(next_word(), 0, 10);
        ev_count++;
    } else if (strcmp(word, "shot") == 0) {
        ev_kind[ev_count] = EV_SHOT;
        ev_frame[ev_count] = frame;
        strncpy(ev_name[ev_count], next_word(), 63);
        ev_count++;
    } else if (strcmp(word, "quit") == 0) {
        ev_kind[ev_count] = EV_QUIT;
        ev_frame[ev_count] = frame;
        ev_count++;
    }
}

void replay_load()
{
    char line[128];
    int fp;

    fp = fopen("replay.txt", "r");
    if (!fp)
        return;
    replaying = 1;
    while (fgets(line, 128, fp))
        replay_line(line);
    fclose(fp);
    log_out("replay: %d events", ev_count);
}

// The keys a replay holds down in this frame, as getkey gives them.
void replay_keys(char *keys)
{
    int i;

    memset(keys, 0, 256);
    for (i = 0; i < ev_count; i++)
        if (ev_kind[i] == EV_KEY && frame_count >= ev_frame[i] && frame_count < ev_frame[i] + ev_length[i])
            keys[ev_key[i]] = 0x80;
}

// After a frame is shown: its screenshots, and the end.
void replay_end_frame()
{
    int i;

    for (i = 0; i < ev_count; i++) {
        if (ev_frame[i] != frame_count)
            continue;
        if (ev_kind[i] == EV_SHOT) {
            gsave(ev_name[i], 0, 0);
            log_out("replay: frame %d saved as %s", frame_count, ev_name[i]);
        } else if (ev_kind[i] == EV_QUIT) {
            log_out("replay: frame %d, the end", frame_count);
            exit();
        }
    }
}
