// The process's configuration record.
#include "vm/host_config.h"

HostConfig Config;
