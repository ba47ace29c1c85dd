// Include chain, level 07.
#include "inc/chain/n08.h"
