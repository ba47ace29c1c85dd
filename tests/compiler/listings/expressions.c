// Evaluation order, folding, registers and calls.
int g;
char c;
float f;

int add(int a, int b) { return a + b; }

main()
{
    int x, y, z;
    x = 8 / 2 + 3 * 4;            // folded
    y = x * 1;                    // no code for * 1
    z = add(x, y) + add(y, x);    // the right call first
    z = x + y + z + x + y + z + x + y;  // left-deep: registers run out and spill
    c = 200;
    g = c + f;                    // float arithmetic
    f = g > f ? 1.5 : 2;
    return z;
}
