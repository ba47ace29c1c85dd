// A #trap prototype after the game header gets number 327, which the
// runtime does not have.
#include "tamris.h"

#trap
int it_beyond();

int main()
{
    log_out("start");
    it_beyond();
    log_out("wrong");
    return 0;
}
