// Include chain, level 06.
#include "inc/chain/n07.h"
