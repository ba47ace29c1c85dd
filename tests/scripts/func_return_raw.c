// return does not convert to the declared type, and arguments are not
// converted to the parameter types: values keep their bit patterns.
#include "tamris.h"

char rr_char() { return 300; }
float rr_float() { return 1; }
int rr_int() { return 1.5; }
int rr_bits(x) { return x; }

float rr_same(f)
float f;
{
    return f;
}

int main()
{
    int i;
    float f;

    log_out("char function %d", rr_char());
    i = rr_float();
    log_out("float function to int %d", i);
    f = rr_int();
    log_out("int function to float %f", f);
    log_out("float argument %d", rr_bits(1.0));
    log_out("same %f", rr_same(1.5));
    f = rr_same(3);
    log_out("int argument %d", *(int *)&f);
    return 0;
}
