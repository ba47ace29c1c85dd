// Values that meet after ?:, && and || keep one register on every path:
// calls, operators, comparisons, indexing and spills on either side.
#include "tamris.h"

int jn_g(int n)
{
    return n * 2;
}

int jn_fib(int n)
{
    return n < 2 ? n : jn_fib(n - 1) + jn_fib(n - 2);
}

// Traced: -5 gives -1, 0 gives jn_g(1) = 2, 1 gives 3, and 3 recurses to jn_sign(2) = 9 and
// returns 27.
int jn_sign(int n)
{
    return n < 0 ? -1 : n == 0 ? jn_g(1) : n == 1 ? jn_g(n) + 1 : jn_sign(n - 1) * 3;
}

int jn_sum3(int a, int b, int c)
{
    return a * 100 + b * 10 + c;
}

int main()
{
    int a = 7, b = 6, c = 1, z = 0, v = 5, x, i;
    int w[8];

    for (i = 0; i < 8; i++)
        w[i] = i * 11;
    log_out("fib %d %d %d", jn_fib(1), jn_fib(6), jn_fib(10));
    log_out("sign %d %d %d %d", jn_sign(-5), jn_sign(0), jn_sign(1), jn_sign(3));
    // c is 0 on the first pass and 1 on the second, so each ?:, && and || below takes one path per
    // pass.
    for (i = 0; i < 2; i++) {
        c = i;
        x = c ? 1 : a - b;
        log_out("%d minus %d", c, x);
        x = c ? 1 : a < b;
        log_out("%d less %d", c, x);
        x = c ? 1 : w[b - 3];
        log_out("%d index %d", c, x);
        x = c ? w[a - b] + a : 1;
        log_out("%d index then %d", c, x);
        // Only the c = 0 pass runs a += 3, so a is 10 from here on, through the whole c = 1 pass.
        x = c ? 1 : (a += 3);
        log_out("%d compound %d %d", c, x, a);
        // At c = 0 with a = 10 this is 6 + (20 - 1) * (10 - 6) = 82.
        x = (c ? jn_g(a) + 1 : b) + (c ? b : jn_g(a) - 1) * (!c ? a - b : b - a);
        log_out("%d calls both sides %d", c, x);
        x = jn_sum3(c ? a - b : b, c && a > b ? jn_g(b) - a : a * b, c || z ? w[c] : -w[7]);
        log_out("%d arguments %d", c, x);
        x = ((((a - b) * (c ? a - z : b - z)) - (c ? jn_g(a - b) : (a * b) - (b * a))) * (a + (b + (c ? (a - (b - (z - (c - a)))) : 3))));
        log_out("%d pressure %d", c, x);
        x = (((((a + b) - (c + z)) * ((a - b) + (c - z))) - (((a * b) - (c * z)) + ((a + z) * (b + c)))) + (c ? ((a - b) * (b - c)) - jn_g((a + b) * (c + z)) : ((b - a) * (c - b)) + (a * (b - (c * (z - a))))));
        log_out("%d spills %d", c, x);
        x = (c && a - b) + (c || a < b) * 10 + (!c && (jn_g(a) > b)) * 100;
        log_out("%d logical values %d", c, x);
        if ((c ? a - b : z) && (c ? jn_g(a) : b - a) > 5)
            log_out("%d in a condition: taken", c);
        else
            log_out("%d in a condition: not taken", c);
        v = 5;
        // ?: binds looser than ||, so the test is 1 || z, the divisor is 1 and v becomes 0.
        v %= 1 || z ? 1 : 0 * v;
        log_out("%d modulo %d", c, v);
        v = 5;
        v += c ? a * b - 2 : jn_g(b) + w[2];
        log_out("%d add assign %d", c, v);
        // At c = 0 this stores w[0] - 6 = -6 into w[1]; at c = 1 it writes w[4], so the logged
        // w[0] and w[1] stay 0 and -6.
        w[c ? a - b : b - 5] = c ? jn_g(b) - a : w[c] - b;
        log_out("%d element %d %d", c, w[0], w[1]);
    }
    return 0;
}
