// A struct tag defined twice.
#include "tamris.h"

struct et_point {
    int x;
};

struct et_point {
    int y;
};

int main()
{
    return 0;
}
