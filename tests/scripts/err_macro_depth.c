// A 17th nested macro expansion is refused; the marker stands at the
// outermost macro name.
#include "tamris.h"
#include "inc/mchain.h"

int main()
{
    int x;

    x = MC1
    ;
    return x;
}
