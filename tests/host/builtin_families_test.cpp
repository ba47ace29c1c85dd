// Which built-ins exist today: every row is bound except the families still
// to be built, which README.md's table "What works today" names. A change
// here goes with a change of that table.
#include <gtest/gtest.h>

#include <string_view>

#include "host/startup.h"
#include "vm/builtins.h"

namespace {

// Names, or name prefixes ending in '_', of the families not built yet.
constexpr std::string_view kNotYet[] = {
    "p3d_",  // 3D
};

bool NotYet(std::string_view name) {
  for (std::string_view family : kNotYet)
    if (family.ends_with('_') ? name.starts_with(family) : name == family) return true;
  return false;
}

TEST(BuiltinFamilies, EveryRowIsBoundButTheFamiliesStillToBeBuilt) {
  BindAllBuiltins();
  for (int number = 0; number < kBuiltinCount; number++)
    EXPECT_EQ(IsBuiltinBound(number), !NotYet(BuiltinTable[number].name)) << BuiltinTable[number].name;
}

}  // namespace
