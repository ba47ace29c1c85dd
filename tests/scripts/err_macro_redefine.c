// A macro name defined twice.
#include "tamris.h"
#define EM_TWICE 2
#define EM_TWICE

int main()
{
    return 0;
}
