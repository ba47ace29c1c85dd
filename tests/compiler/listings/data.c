// Globals with initial data, strings, statics, structs and the listing echo.
struct point { char tag; int x, y; };
struct point origin;
int table[5] = {1, , 3};
char name[8] = "abc";
char *message = "line\n\"quoted\"";
int (*handler)() = 0;
static float half = 0.5;

#asm
    this line goes to the listing as it is
#endasm

extern int shared;

int tick()
{
    static int count = 1;
    struct point p;
    p.x = count++;
    origin.y = p.x;
    return table[2] + shared;
}

main() { return tick(); }
