// Binding the system built-ins.
#include "system/system_builtins.h"

void BindSystemBuiltins() {
  BindSystemVariableBuiltins();
  BindDesktopBuiltins();
  BindExtensionBuiltins();
}
