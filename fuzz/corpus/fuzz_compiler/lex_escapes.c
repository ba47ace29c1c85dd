// Backslash sequences in character and string literals: \ddd is decimal,
// \0ooo octal, \xhh hexadecimal; adjacent literals join; each literal is
// its own copy.
#include "tamris.h"

int main()
{
    char *e = "\n\t\r\f\b\"\'\\";
    char *s, *t;

    log_out("simple %d %d %d %d %d %d %d %d", e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7]);
    log_out("hex %d %d %d", '\x41', '\x7e', '\x');
    log_out("octal %d %d %d", '\0101', '\0177', '\0');
    log_out("decimal %d %d %d %d", '\101', '\65', '\9', '\300');
    log_out("others %d %d %d %d", '\q', '\%', '"', '\'');
    log_out("%s", "\x414|\01234|\1234|\101\0101\x41");
    s = "a\08b\x4g";
    log_out("stops %d %d %d %d %d %d", s[0], s[1], s[2], s[3], s[4], s[5]);
    s = "abc\
def";
    log_out("continued %s", s);
    s = "ab" "cd"   "ef";
    log_out("joined %s", s);
    s = "one, "
        "two";
    log_out("joined across lines %s", s);
    s = "same";
    t = "same";
    s[0] = 'S';
    log_out("copies %d %s %s", s != t, s, t);
    log_out("quotes %s", "\"quoted\" 'single'");
    return 0;
}
