// Include chain, level 03.
#include "inc/chain/n04.h"
