// Deeply nested expressions that need more than six registers, with calls
// at the deepest points.
#include "tamris.h"

int rg_f(x)
{
    return x + 1;
}

int rg_g(a, b, c)
{
    return a * 100 + b * 10 + c;
}

int main()
{
    int v1 = 1, v2 = 2, v3 = 3, v4 = 4, v5 = 5, v6 = 6, v7 = 7, v8 = 8, v9 = 9;
    int arr[4], r;

    // Traced left to right: -1, -3, -7, -35, -41, -287, -295, so r = -2655.
    r = ((((((((v1 - v2) * v3) - v4) * v5) - v6) * v7) - v8) * v9);
    log_out("left deep %d", r);
    // The innermost v8 - v9 = -1, and the alternating subtractions unwind to 8, -2, 7, -3, 6, -4
    // and finally 5.
    r = v1 - (v2 - (v3 - (v4 - (v5 - (v6 - (v7 - (v8 - v9)))))));
    log_out("right deep %d", r);
    r = ((((((rg_f(v1) - v2) * v3) - rg_f(v4)) * v5) - v6) * rg_g(v7, v8 - v1, v9)) - rg_f(rg_f(v2));
    log_out("calls %d", r);
    r = (v1 + (v2 * (v3 + (v4 * (v5 + v6))))) * ((v7 - v8) * (v9 + rg_f(v1 * (v2 + v3))));
    log_out("mixed %d", r);
    r = ((v1 + v2) * (v3 + v4)) - ((v5 + v6) * (v7 + v8)) + ((v9 - v1) * (v2 - v3)) * ((v4 + v5) - (v6 * v7));
    log_out("balanced %d", r);
    arr[0] = 2;
    arr[1] = 3;
    arr[2] = 1;
    arr[3] = 0;
    // The index chain is arr[3] = 0, arr[0] = 2, arr[2] = 1, arr[1] = 3, giving 3000; rg_g(2, 1, 0
    // + 2) adds 212, so r = 3212.
    r = arr[arr[arr[arr[3]]]] * 1000 + rg_g(arr[0], arr[arr[0]], (((v9 - v8) - (v7 - v6)) - ((v5 - v4) - (v3 - v2))) + rg_f(v1));
    log_out("indexes %d", r);
    r = rg_g(((((((v1 + v2) + v3) + v4) + v5) + v6) + v7), rg_g(v1, v2, ((((((v9 - v1) - v1) - v1) - v1) - v1) - v1)), v8 * (v9 - (v8 - (v7 - (v6 - (v5 - (v4 - v3)))))));
    log_out("arguments %d", r);
    return 0;
}
