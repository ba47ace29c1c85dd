// Functions: classic and typed parameter lists, char/short parameters read
// from the low bytes, recursion, return in the middle, calls before the
// definition, a definition without a type word.
#include "tamris.h"

int fb_add(a, b)
int a;
int b;
{
    return a + b;
}

int fb_twice(x)
{
    return x * 2;
}

// Only the low byte of the argument counts: 300 reads as 44 and 200 as the signed value -56.
int fb_low(c)
char c;
{
    return c;
}

// The unsigned byte turns an argument of -1 into 255.
int fb_lowu(c) unsigned char c; { return c; }

// Read from the low word, 70000 gives 4464 and 40000 gives -25536.
int fb_lows(s)
short s;
{
    return s;
}

// With b and c cut to their low parts, 258 becomes 2 and 65539 becomes 3, so the call returns
// 10203.
int fb_typed(int a, char b, short c)
{
    return a * 10000 + b * 100 + c;
}

float fb_scale(f)
float f;
{
    return f * 2.0;
}

int fb_fact(n)
{
    if (n <= 1)
        return 1;
    return n * fb_fact(n - 1);
}

int fb_fib(n)
{
    if (n < 2)
        return n;
    return fb_fib(n - 1) + fb_fib(n - 2);
}

// Zero passes both tests and so reaches the log and the final return.
int fb_sign(x)
{
    if (x > 0)
        return 1;
    if (x < 0)
        return -1;
    log_out("zero reaches the end");
    return 0;
}

int fb_is_odd();

// The pair counts n down to 0 in turns, so both fb_is_even(10) and fb_is_odd(7) end in
// fb_is_even(0) = 1.
int fb_is_even(n)
{
    if (n == 0)
        return 1;
    return fb_is_odd(n - 1);
}

int fb_is_odd(n)
{
    if (n == 0)
        return 0;
    return fb_is_even(n - 1);
}

fb_untyped(v)
{
    return v + 1;
}

// For 50 the loop returns 8 from inside, the first i with i * i >= 50.
int fb_find(k)
{
    int i;

    for (i = 0; i < 100; i++) {
        if (i * i >= k)
            return i;
    }
    return -1;
}

int main()
{
    log_out("classic %d %d", fb_add(2, 3), fb_twice(21));
    log_out("char %d %d %d", fb_low(300), fb_low(200), fb_lowu(-1));
    log_out("short %d %d", fb_lows(70000), fb_lows(40000));
    log_out("typed %d", fb_typed(1, 258, 65539));
    log_out("float %f", fb_scale(1.5));
    log_out("recursion %d %d", fb_fact(10), fb_fib(15));
    log_out("sign %d %d", fb_sign(-5), fb_sign(9));
    log_out("sign %d", fb_sign(0));
    log_out("mutual %d %d", fb_is_even(10), fb_is_odd(7));
    log_out("later %d", fb_later(4));
    log_out("untyped %d", fb_untyped(41));
    log_out("return in loop %d", fb_find(50));
    return 0;
}

int fb_later(n)
{
    return n * n * n;
}
