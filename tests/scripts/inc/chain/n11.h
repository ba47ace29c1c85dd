// Include chain, level 11.
#include "inc/chain/n12.h"
