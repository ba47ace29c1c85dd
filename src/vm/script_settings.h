// What the script machine takes from the game's configuration. The host sets
// it at start-up, before any script thread runs; tests set it directly.
#pragma once

#include <cstdint>

struct ScriptSettings {
  int32_t programSize = 0;  // image bytes of a loaded program; 0: as much as it needs
  int32_t stackSize = 262144;
  bool checkArgumentCounts = false;  // debug mode: built-in calls with the wrong count are reported
};

extern ScriptSettings ScriptConfig;
