// #include reads each name once, whatever its letter case; including the
// entry file itself is ignored; no space is needed after the word.
#include "tamris.h"
#include "inc/once.h"
#include "INC/ONCE.H"
#include "inc/Once.h"
#include "pp_include.c"
#include "PP_INCLUDE.C"
#include"inc/outer.h"

int main()
{
    log_out("once %d", ONCE_VALUE);
    log_out("outer %d inner %d", outer_fn(), inner_fn());
    return 0;
}
