// Comments: block comments nest, line comments, no directives inside a
// block comment, comment markers inside strings are text.
#include "tamris.h"
/* one /* two */ still a comment */
/*
#pragma not a directive here
#include "does/not/exist.h"
*/

int main()
{
    int x = 1; // x = 2;

    /* outer /* inner /* innermost */ */ x = 3; */
    x = x /* inside an expression */ + 10;
    log_out("x=%d", x);
    log_out("%s", "not /* a */ comment // either");
    // 日本語のコメント、最後にソ
    x = 5;
    /* 表 */ x = x + 1;
    log_out("x=%d", x);
    return 0;
}
