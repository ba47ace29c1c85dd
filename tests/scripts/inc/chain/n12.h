// Include chain, level 12.
#include "inc/chain/n13.h"
