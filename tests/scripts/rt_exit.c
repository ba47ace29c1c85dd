// exit ends the script at once.
#include "tamris.h"

int main()
{
    log_out("before exit");
    exit();
    log_out("wrong");
    return 0;
}
