// log_out conversions with flags, width and precision.
#include "tamris.h"

int main()
{
    // 42 fills width 5 as "   42", "42   " and "00042", and %+d adds the sign: "+42".
    log_out("[%5d][%-5d][%05d][%+d]", 42, 42, 42, 42);
    log_out("[%x][%X][%o][%u]", 255, 255, 8, -1);
    log_out("[%c][%s][%.2s][%6s]", 'A', "text", "text", "ab");
    log_out("[%%][%i]", -3);
    log_out("[%.3f][%8.2f][%e][%g]", 3.14159, 2.5, 12345.0, 0.0001);
    log_out("no conversions");
    return 0;
}
