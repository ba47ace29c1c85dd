// A case label must be a constant.
#include "tamris.h"

int main()
{
    int k = 2, x = 2;

    switch (x) {
    case k:
        return 1;
    }
    return 0;
}
