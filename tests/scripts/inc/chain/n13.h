// Include chain, level 13.
#include "inc/chain/n14.h"
