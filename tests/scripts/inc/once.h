// A second reading would redefine the macro and fail.
#define ONCE_VALUE 11
