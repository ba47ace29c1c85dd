// Include chain, level 09.
#include "inc/chain/n10.h"
