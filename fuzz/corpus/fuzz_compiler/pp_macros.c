// Function-like macros: parameters matched without regard to case, use
// without parentheses up to ';', nested parentheses in arguments, ## joins,
// and parameter macros NAME_k that keep the last argument text.
#include "tamris.h"
#define PM_MAX(a, b) ((a) > (b) ? (a) : (b))
#define PM_SQ(x) ((x) * (X))
#define PM_SET(v) pm_val = v
#define PM_PUT(dst, src) dst = src
#define PM_DOUBLE(x) ((x) * 2)
#define PM_EIGHT PM_DOUBLE(4)
#define PM_FIELD(F) get_##F##_value
#define PM_SUM3(a, b, c) \
    ((a) + \
     (b) * (c))

int pm_val;
int pm_x;
int get_hp_value = 120;
int get_mp_value = 45;

int pm_pair(a, b)
{
    return a * 10 + b;
}

int main()
{
    log_out("max %d %d", PM_MAX(3, 9), PM_MAX(-1, -5));
    log_out("last argument %d", PM_MAX_1);
    log_out("case-blind %d", PM_SQ(3 + 1));
    PM_SET(7);
    log_out("set %d", pm_val);
    PM_SET 42;
    log_out("without parentheses %d", pm_val);
    PM_PUT pm_x, 7 + 1;
    log_out("without parentheses %d", pm_x);
    log_out("nested parentheses %d", PM_MAX(pm_pair(1, 2), 5));
    log_out("macro in body %d", PM_EIGHT);
    log_out("joined %d %d", PM_FIELD(hp), PM_FIELD(mp));
    log_out("continued %d", PM_SUM3(1, 2, 3));
    return 0;
}
