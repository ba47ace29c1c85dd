// Math built-ins as a game uses them: seeded random sequences, integer and
// table trigonometry, float functions, ftoa, noise, curves and key frames.
// Arguments run last to first, so a call and a read of what it changes go
// into separate statements.
#include "tamris.h"

int main()
{
    int first[8];
    float keys[16];
    char buf[32];
    int i, r, same, ok;
    float f;

    // Seeding twice with 1 and comparing the next eight draws to first checks that the sequence
    // repeats; any mismatch clears same.
    srand(1);
    for (i = 0; i < 8; i++)
        first[i] = rand();
    r = srand(1);
    same = 1;
    for (i = 0; i < 8; i++)
        if (rand() != first[i])
            same = 0;
    log_out("srand %d repeat %d first %d %d", r, same, first[0], first[1]);
    ok = 1;
    // Over 1000 draws, a negative rand() or a random() outside [0, 1) clears ok.
    for (i = 0; i < 1000; i++) {
        if (rand() < 0)
            ok = 0;
        f = random();
        if (f < 0 || f >= 1)
            ok = 0;
    }
    log_out("ranges %d", ok);

    // -2147483647 - 1 forms the most negative int from in-range constants; the check logs whether
    // abs returns it unchanged.
    log_out("abs %d %d %d", abs(-7), abs(7), abs(-2147483647 - 1) == -2147483647 - 1);
    log_out("sgn %d %d %d", sgn(-7), sgn(0), sgn(42));
    log_out("tsin %d %d %d %d %d", tsin(0), tsin(256), tsin(512), tsin(2048), tsin(-512));
    log_out("tcos %d %d", tcos(0), tcos(1024));
    log_out("tatan %d %d %d %d %d %d", tatan(0, 0), tatan(1, 0), tatan(0, 1), tatan(-1, 0), tatan(0, -1), tatan(5, 5));

    log_out("sqrt %f pow %f fabs %f", sqrt(2.0), pow(2.0, 10.0), fabs(-2.5));
    log_out("floor %f ceil %f exp %f", floor(-1.5), ceil(-1.5), exp(0.0));
    log_out("sin %f cos %f tan %f", sin(0.5), cos(0.5), tan(0.5));
    log_out("asin %f acos %f atan %f", asin(1.0), acos(-1.0), atan(1.0, -1.0));
    r = ftoa(buf, 3.25);
    log_out("ftoa %d %s", r, buf);

    r = perlin_init(1, 0.5);
    // The noise logged below is read after this second call, not under the settings whose result r
    // holds.
    perlin_init(0, 0.0);
    log_out("perlin %d %f", r, perlin_noise(3.0, 2.0, 1.0));
    perlin_init(4, 0.5);
    // The same value is expected at the point with x and z negated, and within [0, 1).
    f = perlin_noise(1.3, 2.7, 0.4);
    log_out("noise %d %d", f == perlin_noise(-1.3, 2.7, -0.4), f >= 0 && f < 1);

    log_out("bezier %f neville %f linear %f", bezier(0.0, 10.0, 10.0, 0.25), neville(0.0, 1.0, 4.0, 0.25),
            linear(2.0, 6.0, 0.25));

    // Each key takes four floats, so keys holds four keys at offsets 0, 4, 8 and 12, with the
    // pairs (0, 0), (1, 10), (3, 20) and (6, -10).
    kf_setkey(keys, 0.0, 0.0);
    kf_setkey(keys + 4, 1.0, 10.0);
    kf_setkey(keys + 8, 3.0, 20.0);
    kf_setkey(keys + 12, 6.0, -10.0);
    r = kf_calc(keys, 4);
    // The positions 2.0, 0.0 and 7.0 fall between two keys, on the first key and past the last.
    log_out("kf_calc %d index %d %d %d", r, kf_getindex(keys, 4, 2.0), kf_getindex(keys, 4, 0.0),
            kf_getindex(keys, 4, 7.0));
    log_out("kf step %.3f linear %.3f poly %.3f hermite %.3f none %.3f", kf_getkey(keys, 4, 2.0, 0),
            kf_getkey(keys, 4, 0.25, 1), kf_getkey(keys, 4, 2.0, 4), kf_getkey(keys, 4, 4.5, 9),
            kf_getkey(keys, 4, 2.0, 10));
    // -1.0 and 9.0 lie before the first key and after the last, probing both ends.
    log_out("kf ends %.3f %.3f", kf_getkey(keys, 4, -1.0, 9), kf_getkey(keys, 4, 9.0, 3));
    return 0;
}
