// Include chain, level 05.
#include "inc/chain/n06.h"
