// switch: default before the cases, fall-through, several labels, constant
// expressions as labels, break and continue inside loops, nesting.
#include "tamris.h"

int sw_calls;

// Counts its calls in sw_calls, so main can check that a switch expression is evaluated once:
// after a reset to 0, one call gives 1.
int sw_next()
{
    sw_calls++;
    return sw_calls;
}

// The parameter has no declared type, so x is int.
int sw_classify(x)
{
    switch (x) {
    // default comes first but runs only when no label matches, then falls into case 1; 9 logs both
    // lines.
    default:
        log_out("default %d", x);
    case 1:
        log_out("one");
        break;
    // 2 and 3 share one body and fall into case 4, so 3 logs twice.
    case 2:
    case 3:
        log_out("two or three %d", x);
    case 4:
        log_out("four, from %d", x);
        break;
    case -5:
        log_out("minus five");
        return 50;
    case 'A' + 1:
        log_out("B");
        break;
    }
    return x;
}

int main()
{
    int i, r;
    // 200 may not fit a signed char and can read as -56, so which label at 63 fires depends on
    // char's signedness.
    char c = 200;

    sw_classify(1);
    sw_classify(3);
    sw_classify(4);
    sw_classify(9);
    r = sw_classify(-5);
    log_out("returned %d", r);
    sw_classify(66);
    for (i = 0; i < 4; i++) {
        switch (i) {
        case 1:
            // continue skips to the loop's next pass, so 1 never logs; break at 55 leaves only the
            // switch.
            continue;
        case 2:
            break;
        }
        log_out("loop %d", i);
    }
    switch (7) {
    case 1:
        log_out("wrong");
    }
    switch (c) {
    case 200:
        log_out("unsigned label");
        break;
    case -56:
        log_out("char reads -56");
        break;
    }
    sw_calls = 0;
    switch (sw_next()) {
    case 3:
        log_out("wrong");
        break;
    case 2:
        log_out("wrong");
        break;
    case 1:
        log_out("value computed once, calls %d", sw_calls);
        break;
    }
    for (i = 0; i < 3; i++)
        switch (i) {
        case 0:
            switch (i + 1) {
            case 1:
                log_out("inner one");
                break;
            default:
                log_out("wrong");
            }
            log_out("after inner");
            break;
        default:
            log_out("outer default %d", i);
        }
    switch (5) {
    default:
        log_out("only default");
    }
    return 0;
}
