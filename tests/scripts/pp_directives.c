// Directive forms: no word boundary after the directive word, '# ' lines,
// #asm blocks, the character after a macro name is dropped, continuation
// lines, bodies are plain text.
#include "tamris.h"
#defineDX_VALUE 5
# this line is a comment for the preprocessor
#define PLUS_ONE+1
#define TABBED	9
#define NEGATIVE -4
#asm
    this is not script code { ( "
	movl r0, $1
#endasm
#define LONG_SUM 1 + \
    2 + \
    3
#define TWO 1 + 1

int main()
{
    log_out("no boundary %d", DX_VALUE);
    log_out("dropped %d", PLUS_ONE);
    log_out("tab %d", TABBED);
    log_out("negative %d", NEGATIVE * NEGATIVE);
    log_out("continued %d", LONG_SUM * 2);
    log_out("text %d", TWO * 3);
    return 0;
}
