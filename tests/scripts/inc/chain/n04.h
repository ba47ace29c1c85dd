// Include chain, level 04.
#include "inc/chain/n05.h"
