// File-scope initialisers: constant expressions converted to the variable's
// type, arrays with empty and missing elements, nested arrays, strings,
// addresses of globals and functions, a declaration without a type word.
#include "tamris.h"

int gl_i = 42;
int gl_neg = -7;
int gl_expr = 3 * 4 + 1;
float gl_f = 3;
int gl_trunc = 2.9;
int gl_tneg = -2.9;
char gl_c = 0x1FF;
unsigned char gl_uc = 0x1FF;
short gl_s = 70000;
int gl_arr[4] = {1, , 3};
int gl_nest[2][3] = {{1, 2, 3}, {4, 5}};
char *gl_str = "hello";
char *gl_names[3] = {"a", "bb", "ccc"};
char gl_text[8] = "abc";
float gl_fa[3] = {1, 2.5, -1};
int gl_zero;
int gl_a = 1, gl_b = 2, *gl_p = &gl_a;
gl_untyped = 5;

int gl_helper()
{
    return 77;
}

int (*gl_fp)() = gl_helper;
int *gl_ptr = &gl_i;
int *gl_first = gl_arr;
int *gl_third = gl_arr + 2;

int main()
{
    log_out("scalars %d %d %d %d %d", gl_i, gl_neg, gl_expr, gl_trunc, gl_tneg);
    log_out("float %f %f %f %f", gl_f, gl_fa[0], gl_fa[1], gl_fa[2]);
    log_out("narrow %d %d %d", gl_c, gl_uc, gl_s);
    log_out("array %d %d %d %d", gl_arr[0], gl_arr[1], gl_arr[2], gl_arr[3]);
    log_out("nested %d %d %d %d", gl_nest[0][2], gl_nest[1][0], gl_nest[1][1], gl_nest[1][2]);
    log_out("strings %s %s %s %s", gl_str, gl_names[0], gl_names[1], gl_names[2]);
    log_out("text %s %d %d", gl_text, gl_text[3], sizeof gl_text);
    log_out("addresses %d %d %d", *gl_ptr, *gl_p, gl_fp());
    log_out("array names %d %d", *gl_first, *gl_third);
    log_out("zero %d untyped %d", gl_zero, gl_untyped);
    gl_i = 43;
    gl_text[0] = 'A';
    log_out("through pointer %d %s", *gl_ptr, gl_text);
    return 0;
}
