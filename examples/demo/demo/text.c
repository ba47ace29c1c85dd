// Text: three sizes of the Gothic face, drawn smooth in colours of the
// active palette.

#define FONT_TITLE 0
#define FONT_MENU 1
#define FONT_SMALL 2

#define INK_WHITE 250
#define INK_GOLD 251
#define INK_DIM 252
#define INK_SHADOW 253

void fonts_init()
{
    struct FONTSPEC font;

    pal_set(INK_WHITE, 0xF8F4FF);
    pal_set(INK_GOLD, 0xFFD860);
    pal_set(INK_DIM, 0x8C96C0);
    pal_set(INK_SHADOW, 0x100818);
    pal_change();
    memset(&font, 0, sizeof(font));
    strcpy(font.face, "‚l‚r ‚oƒSƒVƒbƒN");
    font.style = 1 | 16;
    font.height = -60;
    font_set(FONT_TITLE, &font);
    font.height = -28;
    font_set(FONT_MENU, &font);
    font.style = 16;
    font.height = -20;
    font_set(FONT_SMALL, &font);
}

// Text with a dark shadow one pixel down and right, so it reads on stars.
void say(int plane, int font, int x, int y, int ink, char *text)
{
    font_use(font);
    gtext(plane, x + 2, y + 2, INK_SHADOW, text);
    gtext(plane, x, y, ink, text);
}
