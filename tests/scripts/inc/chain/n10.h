// Include chain, level 10.
#include "inc/chain/n11.h"
