// Constant division by zero; the marker line expands tabs to multiples of
// four columns and keeps Japanese text.
#include "tamris.h"

int main()
{
	int ’l;

	’l	= 8 / 0;
	return ’l;
}
