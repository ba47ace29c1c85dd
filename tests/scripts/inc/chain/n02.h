// Include chain, level 02.
#include "inc/chain/n03.h"
