// The system built-ins: the system variables, the desktop (wallpaper, shell,
// exec, message box, clipboard) and extension libraries. Each family binds
// its rows.
#pragma once

#include <atomic>
#include <cstdint>

// The switches setsystem turns while the UI thread reads them. The host sets
// their start values from the configuration (GlobalFocus, GlobalSound).
struct SystemSwitches {
  std::atomic<int32_t> globalFocus{1}, globalSound{1};
};
extern SystemSwitches Switches;

void BindSystemVariableBuiltins();
void BindDesktopBuiltins();
void BindExtensionBuiltins();

// Every family above.
void BindSystemBuiltins();

// Unloads every extension library (the release of the script services).
void UnloadExtensions();

// What an extension library asks the host for, in place of the frame's
// host-information message: fills seven 32-bit slots (the stop flag's and
// the paused flag's script addresses, the module, the frame window, Width,
// Height, Depth of the virtual screen) and returns 0; a null block is left
// alone. Exported by the tamris program, so a library can call it by name.
extern "C" int32_t TamrisHostInformation(uint32_t *block);
