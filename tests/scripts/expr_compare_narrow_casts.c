// A cast to char or short compares as the int it widens to, a cast to
// unsigned char or unsigned short as unsigned, whether it converts an int
// (no code, no truncation) or a float (ftoi), in a condition or as a value.
#include "tamris.h"

int main()
{
    int m = -2, big = 300;
    float f = -2.0;

    log_out("from int %d %d", (char)m < 1, (short)m <= -2);
    log_out("from float %d %d", (char)f <= 1, (short)f > -3);
    if ((char)f < 0)
        log_out("condition: negative");
    else
        log_out("condition: not negative");
    log_out("unsigned %d %d", (unsigned char)m < 1, (unsigned short)f > 1);
    log_out("untruncated %d %d", (char)big > 255, (char)big);
    log_out("both sides %d %d", (char)m < (short)big, (unsigned char)m > (char)big);
    return 0;
}
