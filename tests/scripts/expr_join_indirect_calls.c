// Calls through a function pointer that is computed (a table element
// picked by an index, a pointer read through *) on one path of ?:, && and
// ||: the callee's value may end in another register than the arguments,
// and the paths must still meet in one.
#include "tamris.h"

int jc_add(int a, int b) { return a + b; }
int jc_mul(int a, int b) { return a * b; }
float jc_half(float f, int k) { return f / 2.0 + k; }

int (*jc_table[2])() = {jc_add, jc_mul};
float (*jc_floats[2])() = {jc_half, jc_half};
int (*jc_pointer)() = jc_mul;

int main()
{
    int i, q, r;
    float f;

    for (i = 0; i < 2; i++) {
        q = i;
        r = q ? jc_table[i & 1](6, 7) : 5;
        log_out("%d table on the first path %d", q, r);
        r = q ? 5 : jc_table[(i + 1) & 1](6, 7);
        log_out("%d table on the second path %d", q, r);
        f = q ? 1.0 : jc_floats[i & 1](3.0, 2);
        log_out("%d float table %d", q, (int)(f * 10));
        r = (q || jc_table[q](0, 0)) + (q && (*jc_pointer)(3, 4));
        log_out("%d logical %d", q, r);
        r = q ? jc_table[jc_table[0](i, 0) & 1](q, 9) + (*jc_pointer)(2, q) : jc_table[1](jc_add(i, 1), 3);
        log_out("%d nested %d", q, r);
    }
    return 0;
}
