// The step of a for loop is compiled after the body; an error in it names
// the for line, not the body's last line.
#include "tamris.h"

int main()
{
    int i, z;

    z = 0;
    for (i = 1; i < 10; i = i / z) {
        log_out("body %d", i);
        log_out("still the body");
    }
    log_out("wrong");
    return 0;
}
