// Every built-in row is bound by the subsystem that implements it; README.md's
// table "What works today" describes each family.
#include <gtest/gtest.h>

#include "host/startup.h"
#include "vm/builtins.h"

namespace {

TEST(BuiltinFamilies, EveryRowIsBound) {
  BindAllBuiltins();
  for (int number = 0; number < kBuiltinCount; number++)
    EXPECT_TRUE(IsBuiltinBound(number)) << BuiltinTable[number].name;
}

}  // namespace
