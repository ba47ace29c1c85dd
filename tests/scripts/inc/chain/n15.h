// Include chain, level 15.
#include "inc/chain/n16.h"
