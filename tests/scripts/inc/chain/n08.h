// Include chain, level 08.
#include "inc/chain/n09.h"
