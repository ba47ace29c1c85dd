// Sixteen open source files (the entry file and 15 nested includes) work.
#include "tamris.h"
#include "inc/chain/n02.h"

int main()
{
    log_out("leaf %d", chain_leaf());
    return 0;
}
