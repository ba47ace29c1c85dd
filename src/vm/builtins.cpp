// The built-in table.
#include "vm/builtins.h"

#include <iterator>

namespace {

// Handler of every row until a subsystem binds its own; IsBuiltinBound tells bound rows from
// unbound ones by comparing against it.
uint32_t NotBuilt(BuiltinArgs) { return 0; }

}  // namespace

// Each row takes kind, argc and the stringised name from the list, and starts with NotBuilt as its
// handler.
BuiltinEntry BuiltinTable[kBuiltinCount] = {
#define TAMRIS_BUILTIN_ROW(number, kind, name, argc) {kind, #name, NotBuilt, argc},
    TAMRIS_BUILTINS(TAMRIS_BUILTIN_ROW)
#undef TAMRIS_BUILTIN_ROW
};

// Row N of the table must be built-in N.
constexpr bool InTableOrder() {
#define TAMRIS_BUILTIN_NUMBER(number, kind, name, argc) number,
  constexpr int numbers[] = {TAMRIS_BUILTINS(TAMRIS_BUILTIN_NUMBER)};
#undef TAMRIS_BUILTIN_NUMBER
  for (int i = 0; i < kBuiltinCount; i++)
    if (numbers[i] != i) return false;
  // Catches a list with more rows than kBuiltinCount, which the loop alone would not notice.
  return std::size(numbers) == kBuiltinCount;
}
static_assert(InTableOrder());

// number is not range-checked; callers pass 0 to kBuiltinCount - 1.
bool IsBuiltinBound(int number) { return BuiltinTable[number].handler != NotBuilt; }

void BindBuiltins(std::span<const BuiltinBinding> bindings) {
  // A later binding of the same number replaces an earlier one.
  for (const BuiltinBinding &binding : bindings) BuiltinTable[binding.number].handler = binding.handler;
}

void BindVmBuiltins() {
  BindControlBuiltins();
  BindThreadBuiltins();
  BindHeapBuiltins();
}
