// sizeof and memory layout: no padding anywhere, the first local lies
// highest, globals are placed downwards, parameters one word apart.
#include "tamris.h"

// Logs sizes and address differences so the output records how the script compiler lays out data.
// Struct and nested members, locals, globals and the parameters of sz_params are measured by
// casting addresses to int and subtracting.
struct sz_pair {
    char c;
    int i;
};

struct sz_mix {
    char a;
    int b;
    short c;
    char d;
};

union sz_u {
    char c;
    int i;
    short s[3];
};

struct sz_outer {
    int id;
    struct sz_pair in;
    char tag[3];
};

int lay_g1;
int lay_g2;
char lay_g3;

int sz_params(a, b)
{
    // Only the addresses of a and b are used, so the arguments 1 and 2 never affect the result.
    return (int)&b - (int)&a;
}

int main()
{
    char la;
    int lb;
    short lc;
    int arr[3];
    char *cp;
    struct sz_mix mx;
    struct sz_outer o;

    log_out("base %d %d %d %d %d %d", sizeof(int), sizeof(char), sizeof(short), sizeof(float), sizeof(char *), sizeof(void));
    log_out("qualified %d %d %d", sizeof(unsigned char), sizeof(unsigned short), sizeof(long));
    log_out("aggregate %d %d %d %d", sizeof(struct sz_pair), sizeof(struct sz_mix), sizeof(union sz_u), sizeof(struct sz_outer));
    log_out("expr %d %d %d %d %d", sizeof la, sizeof arr, sizeof arr[0], sizeof cp, sizeof o.tag);
    // sizeof la + 1 parses as (sizeof la) + 1, because sizeof binds its operand before the
    // addition.
    log_out("expr %d %d %d %d", sizeof(lc), sizeof *cp, sizeof la + 1, sizeof mx);
    log_out("members %d %d %d", (int)&mx.b - (int)&mx, (int)&mx.c - (int)&mx, (int)&mx.d - (int)&mx);
    log_out("nested %d %d", (int)&o.in.i - (int)&o, (int)&o.tag[1] - (int)&o);
    log_out("locals %d %d %d", (int)&la - (int)&lb, (int)&lb - (int)&lc, (int)&lc - (int)&arr[0]);
    // Each difference is earlier minus later, so a downward placement gives positive values.
    log_out("globals %d %d", (int)&lay_g1 - (int)&lay_g2, (int)&lay_g2 - (int)&lay_g3);
    log_out("params %d", sz_params(1, 2));
    return 0;
}
