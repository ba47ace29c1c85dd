// The script machine's configuration record.
#include "vm/script_settings.h"

ScriptSettings ScriptConfig;
