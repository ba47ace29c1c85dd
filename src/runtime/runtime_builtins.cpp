// Binding the runtime library.
#include "runtime/runtime_builtins.h"

// Binds every family in turn; sprintf has no call of its own, since it is one of the string rows.
void BindRuntimeBuiltins() {
  BindMathBuiltins();
  BindCurveBuiltins();
  BindStringBuiltins();
  BindPathBuiltins();
  BindChecksumBuiltins();
  BindRectBuiltins();
  BindRegexBuiltins();
}
