// Shift_JIS text: double-byte characters in strings, character literals and
// identifiers; a second byte of 0x5C is not a backslash.
#include "tamris.h"

int sj_len(s)
char *s;
{
    int n = 0;

    while (*s++)
        n++;
    return n;
}

int main()
{
    int 数値 = 5;
    char *jp = "日本語テキスト";
    char *so = "ソ表示";
    char *kana = "ｱｲｳ";

    log_out("%s %d", jp, sj_len(jp));
    log_out("%s %d %x %x", so, sj_len(so), so[0] & 255, so[1] & 255);
    log_out("%s %d %d", kana, sj_len(kana), kana[0]);
    log_out("characters %d %d %d", '　', 'あ', 'ｱ');
    log_out("wide %c%c%c", 'あ', 'A', '表');
    log_out("identifier %d", 数値 * 2);
    log_out("書式の中の日本語 %s", "ソ");
    return 0;
}
