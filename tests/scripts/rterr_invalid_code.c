// Executing data whose first byte is not an opcode.
#include "tamris.h"

int ic_code[2];
int (*ic_fp)();

int main()
{
    ic_code[0] = -1;
    ic_fp = ic_code;
    log_out("start");
    ic_fp();
    log_out("wrong");
    return 0;
}
