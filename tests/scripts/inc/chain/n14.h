// Include chain, level 14.
#include "inc/chain/n15.h"
