// tamris.h - the built-in functions of the Tamris runtime, for game scripts.
//
// Each prototype below follows a #trap line; the compiler numbers them from 0
// in the order they appear, and that number selects the built-in it calls.
// The order is therefore the runtime's table order and must never change:
// insert no prototype, remove none, keep each one directly after its #trap.
//
// Arguments are 32-bit words and are not converted on the way in: pass a float
// where a prototype says float. Prototypes without arguments use (); a "..."
// takes any number of further words. Records are passed by address: a rect
// is four ints (left, top, right, bottom; right and bottom exclusive), and
// graphics built-ins take a rect of 0 as the whole plane.

// Control: load another script in place of this one or on top of it, end the
// program, and non-local jumps through a buffer of 16 ints.
#trap
int jump(char *path);
#trap
int call(char *path);
#trap
int exit();
#trap
int setjmp(int *buf);
#trap
int longjmp(int *buf, int value);

// Script threads: start a function on a thread of its own, end, suspend and
// resume threads (0-31), and put the calling thread to sleep.
#trap
int thd_begin(void *entry, int arg, int suspended, int stack);
#trap
int thd_end(int thread);
#trap
int thd_suspend(int thread);
#trap
int thd_resume(int thread);
#trap
int sleep(int ms);

// INI files: read and write keys; file 0 means the runtime's configuration.
// ini_sets with value 0 removes the key; key 0 removes the whole section.
// ini_gets with key 0 lists the section's keys, with section 0 the sections.
#trap
int ini_seti(char *section, char *key, int value, char *file);
#trap
int ini_sets(char *section, char *key, char *value, char *file);
#trap
int ini_geti(char *section, char *key, int def, char *file);
#trap
int ini_gets(char *section, char *key, char *def, char *buf, int size,
             char *file);

// Palettes and planes: the script palette, colour conversions and the 1024
// numbered image planes. Colours are 0x00RRGGBB, or a palette index with bit
// 24 set.
#trap
int pal_map(int *pal);
#trap
int pal_load(int plane, int dst, int src, int count);
#trap
int pal_set(int index, int value);
#trap
int pal_get(int index);
#trap
int pal_sets(int start, int count, int *values);
#trap
int pal_gets(int start, int count, int *values);
#trap
int pal_change();
#trap
int getpixel(int plane, int x, int y);
#trap
int rgbtohsv(int color);
#trap
int hsvtorgb(int hsv);
#trap
int gclip(int plane, int *rect);
#trap
int ginit();
#trap
int galloc(int slot, int width, int height, int bits);
#trap
int gfree(int plane);
#trap
int gload(int slot, char *path);
#trap
int gsave(char *path, int plane, int *rect);

// Copies and blits between planes; mode is a 12-byte blend record or 0, the
// angle in 2048ths of a turn.
#trap
int gcopy(int dst, int x, int y, int src, int *rect, void *mode);
#trap
int gblit(int dst, int *drect, int src, int *srect, void *mode, int angle);
#trap
int gblita(int dst, int *drect, int src, int *srect, void *mode, int angle);

// Drawing primitives: clear with a raw pixel value, fill, lines and polygons
// with an 0xAARRGGBB colour.
#trap
int gclear(int plane, int *rect, int value);
#trap
int gfill(int plane, int x, int y, int width, int height, int argb);
#trap
int gline(int plane, int x1, int y1, int x2, int y2, int argb);
#trap
int gpoly(int plane, int *points, int count, int argb);

// Planes again: mask attachments, plane palettes and the plane info record
// (width, height, bits, top row address, row step, colour table address).
#trap
int gattach(int plane, int mask);
#trap
int gdetach(int plane);
#trap
int ggetpal(int plane, int index, int count, int *values);
#trap
int gsetpal(int plane, int index, int count, int *values);
#trap
int ginfo(int plane, int *info);

// Difference images, from a file or from memory.
#trap
int dload(int plane, int x, int y, char *path, int *rect);
#trap
int dcopy(int plane, int x, int y, void *diff, int *rect);

// 3D renderer: models, materials, lights and a camera drawn into one plane.
// Vectors are three floats; angles are radians.
#trap
int p3d_tex(int plane);
#trap
int p3d_init(int plane, float focal, float znear, float zfar);
#trap
int p3d_uninit();
#trap
int p3d_load(char *path);
#trap
int p3d_free(int model);
#trap
int p3d_normal(int model);
#trap
int p3d_clear();
#trap
int p3d_view(float *pos, float *angles);
#trap
int p3d_env(float r, float g, float b);
#trap
int p3d_light(void *light, float x, float y, float z);
#trap
int p3d_material(int model, int group, void *material);
#trap
int p3d_setobj(int model, float *pos, float *angles);
#trap
int p3d_render();

// The records p3d_material and p3d_light read. Types: 0-2 solid colour (flat,
// Gouraud by vertex normals, Gouraud by face normals), 3-5 the same added to
// the target, 6-8 textured likewise, 9-10 textured by environment mapping.
struct P3DMATERIAL {
    int color;           // 0x00RRGGBB
    int texture;         // from p3d_tex, or 0
    char type;
};

struct P3DLIGHT {
    float r, g, b;
    float range;         // of a point light
    char type;           // 0 directional, 1 point
};

// Sprites in 32 layers (layers arguments are bit masks), and hit areas that
// scripts test for overlaps. Both return the address of their record.
#trap
int sp_flag(int flags);
#trap
int sp_init(int layers);
#trap
int sp_setbg(int plane);
#trap
int sp_getbg();
#trap
int sp_redraw(int layers);
#trap
void *sp_set(int layer, int type, int x, int y, int plane, int *src,
             void *mode);
#trap
int sp_reset(void *sprite);
#trap
int sp_link(void *parent, void *child);
#trap
int sp_unlink(void *sprite);
#trap
int sp_draw(int layers, int *rect);
#trap
int sp_bgorg(int x, int y);
#trap
int sp_org(int layers, int x, int y);
#trap
int sp_sort(int layers, int keys);
#trap
int sp_rect(void *sprite, int *rect);
#trap
int hit_init(int groups);
#trap
void *hit_set(int group, int targets, void *sprite, int *rect, int value);
#trap
int hit_reset(void *area);
#trap
void *hit_check(void *area);
#trap
void *hit_rect(int *rect, int groups);
#trap
void *hit_point(int x, int y, int groups);

// The records behind those addresses, which scripts read and write in
// place. A sprite's fields take effect at the next sp_draw once flags bit 0
// is set (or always, with bit 1); the computed ones are the runtime's.
struct BLENDMODE {
    char mode;
    char operation;
    char alpha;
    char strength;
    int key;
    int color;
};

struct SPRITE {
    char type;           // 0 free, 1 hidden, 2 shown
    char layer;
    short flags;         // 1 redraw once, 2 redraw always, 16 filtered
    char mirror_x;
    char mirror_y;
    char shift;          // fraction bits of x and y
    char reserved;
    int sort_key;
    int plane_no;
    int x;
    int y;
    int anchor_x;        // the point of src that sits at (x, y)
    int anchor_y;
    int scale_x;         // 16.16
    int scale_y;
    int total_scale_x;   // computed along the parent chain
    int total_scale_y;
    short angle;         // 2048ths of a turn
    short total_angle;
    int src[4];
    struct BLENDMODE mode;
    int box[4];          // computed: the screen area covered
    int dest[4];         // computed: the unrotated screen rectangle
    int child_count;
    void *children;
    void *parent;
    void *previous;
    void *next;
    void *hit_areas;
    int pieces;
    int reserved2;
};

struct HITAREA {
    int group;
    int targets;         // groups hit_check tests against; 0 inactive
    int rect[4];         // relative to the sprite when bound to one
    void *sprite;
    int value;
    void *previous;
    void *next;
    void *next_bound;
};

// Display: the view page shown, the active page drawn into, and presenting.
#trap
int setorg(void *a, void *b);
#trap
int vpage(int plane);
#trap
int apage(int plane);
#trap
int update(int *rect);

// Fonts and text: 32 font slots described by FONTSPEC records, text drawn
// with a colour word: bits 0-7 the foreground and 8-15 the background index
// of the active palette, bit 30 an opaque background, bit 31 solid (smooth
// text into 32-bit planes writes the whole colour). Heights as Windows
// takes them: negative the character height, positive the cell height.
struct FONTSPEC {
    char face[32];       // "MS Gothic", "Meiryo", ... or a name from font_list
    int height;
    int rotation;        // tenths of a degree, counter-clockwise
    int style;           // 1 bold, 2 italic, 4 underline, 8 strike-out, 16 smooth
    int weight;          // 0: normal (400)
};

#trap
int font_list(char *buf, int max);
#trap
int font_use(int slot);
#trap
int font_set(int slot, void *font);
#trap
int font_get(int slot, void *font);
#trap
int font_abc(int slot, int ch, float *abc);
// font_kern counts two arguments; the address of the float that receives the
// amount follows them as a third word, which debug mode reports as too many.
#trap
int font_kern(int slot, int pair);
#trap
int gtext(int plane, int x, int y, int color, char *text);
#trap
int gtextf(int plane, int x, int y, int color, char *format, ...);

// Dirty rectangles: collect changed areas and copy only those.
#trap
int drt_init();
#trap
int drt_set(int *rect);
#trap
int drt_copy(int dst, int x, int y, int src, int *rect);

// MIDI music: one file at a time, volumes 0-100.
#trap
int midi_load(char *path);
#trap
int midi_free();
#trap
int midi_play(int x);
#trap
int midi_stop(int x);
#trap
int midi_pause();
#trap
int midi_replay();
#trap
int midi_setvol(int vol);
#trap
int midi_getvol();
#trap
int midi_isplay();
#trap
int midi_getpos();
#trap
int midi_repeat(int flag);

// Sound channels 0-63 (WAV or Ogg, static or streamed); -1 means all channels
// or the master setting where allowed. Effect parameters are records or 0.
#trap
int snd_load(int ch, char *path);
#trap
int snd_loads(int ch, char *path);
#trap
int snd_free(int ch);
#trap
int snd_play(int ch, int loop);
#trap
int snd_stop(int ch);
#trap
int snd_pause(int ch);
#trap
int snd_replay(int ch);
#trap
int snd_setvol(int ch, int vol);
#trap
int snd_getvol(int ch);
#trap
int snd_setpan(int ch, int pan);
#trap
int snd_getpan(int ch);
#trap
int snd_setfreq(int ch, int hz);
#trap
int snd_getfreq(int ch);
#trap
int snd_isplay(int ch);
#trap
int snd_setloop(int ch, int ms);
#trap
int snd_setpos(int ch, int ms);
#trap
int snd_getpos(int ch);
#trap
int snd_getlen(int ch);
#trap
int snd_gettext(int ch, char *buf);
#trap
int snd_setmargin(int ms);
#trap
int snd_setchorus(int ch, void *params);
#trap
int snd_setcompressor(int ch, void *params);
#trap
int snd_setdistortion(int ch, void *params);
#trap
int snd_setecho(int ch, void *params);
#trap
int snd_setflanger(int ch, void *params);
#trap
int snd_setgargle(int ch, void *params);
#trap
int snd_setparameq(int ch, void *params);
#trap
int snd_setreverb(int ch, void *params);

// CD audio: tracks with fades in ms, positions and lengths in seconds.
#trap
int cd_play(int track, int fade);
#trap
int cd_stop(int fade);
#trap
int cd_pause();
#trap
int cd_replay();
#trap
int cd_setvol(int vol);
#trap
int cd_getvol();
#trap
int cd_isplay();
#trap
int cd_getpos(int type);
#trap
int cd_getlen(int track);
#trap
int cd_repeat(int mode);
#trap
int cd_eject();

// Movies: one file at a time, shown in a rectangle of the view.
#trap
int media_open(char *path);
#trap
int media_close();
#trap
int media_play();
#trap
int media_stop();
#trap
int media_pause();
#trap
int media_replay();
#trap
int media_isplay();
#trap
int media_repeat(int flag);
#trap
int media_size(int *rect);
#trap
int media_setvol(int vol);

// Input and timing: keyboard, joysticks, mouse and cursor, counters 0-256 in
// ms, the local time (eight unsigned shorts) and a frame rate meter.
#trap
int getkey(char *keys);
#trap
int getjoy(int joy, int *state);
#trap
int getmouse(int *state);
#trap
int getpoint(int *state);
#trap
int cur_set(int show);
#trap
int cur_clip(int *rect);
#trap
int cur_setpos(int x, int y);
#trap
int getcount(int counter);
#trap
int setcount(int counter, int value);
#trap
int gettime(unsigned short *now);
#trap
int fps();

// Regular expressions on Shift_JIS text: compiled patterns and match records.
// A match record is five ints: allocated, register count, begin array, end
// array (int *, entry n for group n, -1 for a group that took no part), 0.
#trap
int reg_new(char *pattern, int options);
#trap
int reg_free(int re);
#trap
int reg_search(int re, char *subject, int length, int start, int range,
               void *match, int options);
#trap
int reg_match(int re, char *subject, int length, int at, void *match,
              int options);
#trap
void *match_new();
#trap
int match_free(void *match);
#trap
int match_clear(void *match);

// Compressed files: write one, and read files (compressed or not) through
// handles 1-16.
#trap
int pack_save(char *path, void *data, int size);
#trap
int pack_open(char *path);
#trap
int pack_close(int handle);
#trap
int pack_read(int handle, void *buf, int count);
#trap
int pack_seek(int handle, int offset, int origin);
#trap
int pack_size(int handle);

// Plain file streams, and the system file: a block of script memory read at
// once and written back at exit.
#trap
int fopen(char *path, char *mode);
#trap
int fclose(int fp);
#trap
int fread(void *buf, int size, int count, int fp);
#trap
int fwrite(void *data, int size, int count, int fp);
#trap
int fseek(int fp, int offset, int origin);
#trap
int ftell(int fp);
#trap
char *fgets(char *buf, int size, int fp);
#trap
int fputs(char *s, int fp);
#trap
int sysfile(char *path, void *block, int size);
#trap
int sysio(int write);

// Memory: blocks from the host heap (freed with free) and byte operations.
// memcpy, memmove and memset return 1, not the destination.
#trap
void *mload(char *path, int offset, int length);
#trap
void *malloc(int size);
#trap
void *realloc(void *block, int size);
#trap
int free(void *block);
#trap
int memcpy(void *dst, void *src, int n);
#trap
int memmove(void *dst, void *src, int n);
#trap
int memset(void *dst, int value, int n);
#trap
int memcmp(void *a, void *b, int n);
#trap
int memswap(void *a, void *b, int n);

// Math: random numbers, integer and table trigonometry (2048ths of a turn,
// 16.16 results), float functions (radians), noise, curves and key frames
// (16-byte records: time, value, coefficient, scratch, all floats).
#trap
int srand(int seed);
#trap
int rand();
#trap
int abs(int n);
#trap
int sgn(int n);
#trap
int tsin(int angle);
#trap
int tcos(int angle);
#trap
int tatan(int x, int y);
#trap
float random();
#trap
float fabs(float f);
#trap
float sqrt(float f);
#trap
float pow(float x, float y);
#trap
float log(float f);
#trap
float exp(float f);
#trap
float floor(float f);
#trap
float ceil(float f);
#trap
float sin(float f);
#trap
float cos(float f);
#trap
float tan(float f);
#trap
float asin(float f);
#trap
float acos(float f);
#trap
float atan(float y, float x);
#trap
int ftoa(char *buf, float f);
#trap
int perlin_init(int octaves, float persistence);
#trap
float perlin_noise(float x, float y, float z);
#trap
float bezier(float p0, float p1, float p2, float t);
#trap
float neville(float p0, float p1, float p2, float t);
#trap
float linear(float a, float b, float t);
#trap
int kf_setkey(void *key, float time, float value);
#trap
int kf_calc(void *keys, int count);
#trap
int kf_getindex(void *keys, int count, float t);
#trap
float kf_getkey(void *keys, int count, float t, int type);

// Directory searches with wildcards, into a 320-byte find record.
#trap
int find_first(char *pattern, void *find);
#trap
int find_next(int search, void *find);
#trap
int find_close(int search);

// Rectangles with the usual rules: an empty result is stored as four zeros.
#trap
int rc_empty(int *r);
#trap
int rc_set(int *r, int left, int top, int right, int bottom);
#trap
int rc_setwh(int *r, int x, int y, int width, int height);
#trap
int rc_copy(int *dst, int *src);
#trap
int rc_move(int *r, int dx, int dy);
#trap
int rc_intersect(int *dst, int *a, int *b);
#trap
int rc_union(int *dst, int *a, int *b);
#trap
int rc_inflate(int *r, int dx, int dy);
#trap
int rc_in(int *r, int x, int y);
#trap
int rc_check(int *r);

// Strings: Shift_JIS aware string functions, paths and a string hash.
// strdup and strndup allocate with malloc.
#trap
int strlen(char *s);
#trap
int strclen(char *s);
#trap
char *strcpy(char *dst, char *src);
#trap
char *strncpy(char *dst, char *src, int n);
#trap
char *strcat(char *dst, char *src);
#trap
int strcmp(char *a, char *b);
#trap
int strcmpi(char *a, char *b);
#trap
char *strlwr(char *s);
#trap
char *strupr(char *s);
#trap
char *strchr(char *s, int code);
#trap
char *strtok(char *s, char *delims);
#trap
int strcspn(char *s, char *set);
#trap
int strspn(char *s, char *set);
#trap
char *strstr(char *s, char *sub);
#trap
char *strpbrk(char *s, char *set);
#trap
char *strdup(char *s);
#trap
char *strndup(char *s, int n);
#trap
int strtol(char *s, char **endp, int base);
#trap
unsigned strtoul(char *s, char **endp, int base);
#trap
float strtof(char *s, char **endp);
#trap
int sprintf(char *buf, char *format, ...);
#trap
int splitpath(char *path, char *drive, char *dir, char *fname, char *ext);
#trap
int makepath(char *path, char *drive, char *dir, char *fname, char *ext);
#trap
int hash32(char *s);

// Folders and files: special folders, the current folder, copying, moving,
// attributes and times (as local time records, 0 to skip one).
#trap
int dir_getpath(int folder, char *buf);
#trap
int dir_getcur(char *buf);
#trap
int dir_setcur(char *dir);
#trap
int dir_create(char *dir);
#trap
int dir_delete(char *dir);
#trap
int file_copy(char *src, char *dst, int noreplace);
#trap
int file_move(char *src, char *dst);
#trap
int file_delete(char *path);
#trap
int file_size(char *path);
#trap
int file_check(char *path);
#trap
int file_getattr(char *path);
#trap
int file_setattr(char *path, int attr);
#trap
int file_gettime(char *path, unsigned short *created, unsigned short *accessed,
                 unsigned short *written);
#trap
int file_settime(char *path, unsigned short *created, unsigned short *accessed,
                 unsigned short *written);

// System: the desktop, other programs, system variables by name, message
// boxes and the window caption.
#trap
int wallpaper(char *path, int style);
#trap
int shell(char *op, char *file, char *params);
#trap
int exec(char *cmdline);
#trap
int getsystem(char *name);
#trap
int setsystem(char *name, int value);
#trap
int mbox(int type, char *title, char *text);
#trap
int caption(char *text);

// Image filters: geometric transforms between planes, then tone and texture
// filters. A negative key means no key colour.
#trap
int freemap(int dst, int *quad, int src, int *srect, int key);
#trap
int smooth(int dst, int *drect, int src, int *srect, int key);
#trap
int rotate(int dst, int *drect, int src, int *srect, int angle, int key);
#trap
int tiled(int dst, int *drect, int src, int *srect, int angle, int scale);
#trap
int scroll(int plane, int *rect, int dx, int dy);
#trap
int noise(int plane, int *rect, int amount);
#trap
int slice(int plane, int *rect, int amount);
#trap
int gradation(int dst, int x, int y, int src, int *srect);
#trap
int mosaic(int dst, int x, int y, int src, int *srect, int bw, int bh);
#trap
int monotone(int plane, int *rect, int color1, int color2);
#trap
int blur(int dst, int x, int y, int src, int *srect, int radius);
#trap
int fire(int plane, int *rect);

// Effects: eight mesh-warp slots drawing a texture rectangle into a plane;
// positions, angles (radians) and strengths are floats.
#trap
void *ef_init(int slot, int dst, int *drect, int tex, int *trect);
#trap
int ef_free(int slot);
#trap
int ef_copy(int slot);
#trap
int ef_info(int slot, int *out);
#trap
int ef_rotate(int slot, float cx, float cy, float scale, float angle);
#trap
int ef_tunnel(int slot, float depth, float angle, float dist);
#trap
int ef_land(int slot, float scale, float angle1, float angle2, float height);
#trap
int ef_ball(int slot, float scale, float angle1, float angle2, float dist);
#trap
int ef_whirl(int slot, float twist);
#trap
int ef_raster(int slot, float phase, float wavelen, float amp);
#trap
int ef_blob(int slot, float x, float y, float radius, float height);
#trap
int ef_water(int slot, float damping);
#trap
int ef_clear(int slot);
#trap
int ef_lens(int slot, float x, float y, float radius, float strength);

// Typed characters (input), and the text clipboard (system).
#trap
int key_init();
#trap
int key_get();
#trap
int clip_write(char *text);
#trap
int clip_read(char *buf, int size);

// Networking: one TCP server (clients 0-4) or client; host 0 opens a server.
#trap
int net_open(char *host, int port);
#trap
int net_close();
#trap
int net_send(int slot, void *data, int count);
#trap
int net_recv(int slot, void *buf, int count);
#trap
int net_state();

// CRCs of a block: CRC-16 (upper half all ones) and CRC-32.
#trap
int crc16(void *data, int len);
#trap
int crc32(void *data, int len);

// Extension DLLs: slots 0-255, exported functions called with any words.
#trap
int dll_load(char *path);
#trap
int dll_unload(int slot);
#trap
int dll_proc(int slot, char *name);
#trap
int dll_call(int proc, ...);

// Debug Output window (debug mode only): clear it and print to it.
#trap
int log_clear();
#trap
int log_out(char *format, ...);
