// Calls through function pointers: a global pointer, an initialised table,
// and both call forms.
#include "tamris.h"

int fp_add(a, b) { return a + b; }
int fp_sub(a, b) { return a - b; }
int fp_mul(a, b) { return a * b; }

int (*fp_op)();
int (*fp_table[3])() = {fp_add, fp_sub, fp_mul};

int main()
{
    fp_op = fp_add;
    log_out("pointer %d", fp_op(2, 3));
    fp_op = fp_sub;
    log_out("dereferenced %d", (*fp_op)(10, 4));
    log_out("table %d %d %d", fp_table[0](1, 2), fp_table[1](1, 2), fp_table[2](3, 4));
    log_out("same %d %d", fp_table[2] == fp_mul, fp_op == fp_add);
    fp_op = fp_table[2];
    log_out("copied %d", fp_op(6, 7));
    return 0;
}
