// A 17th nested source file is refused; the error names the innermost file.
#include "tamris.h"
#include "inc/chain/n01.h"

int main()
{
    return 0;
}
