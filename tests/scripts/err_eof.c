// The source ends inside a function body.
#include "tamris.h"

int main()
{
    log_out("never");
