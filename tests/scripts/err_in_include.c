// An error inside an included file names that file and its own line.
#include "tamris.h"
#include "inc/bad_divide.h"

int main()
{
    return 0;
}
