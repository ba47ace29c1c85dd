// Include chain, level 01.
#include "inc/chain/n02.h"
