// Script argument words as printf values.
#include "runtime/format.h"

#include <bit>

#include "platform/text_format.h"
#include "vm/arena.h"

namespace {

class ScriptValues : public FormatValues {
 public:
  ScriptValues(BuiltinArgs args, int next) : args_(args), next_(next) {}
  // next_ advances on each call, and Real and Text both go through Word, so each value of any kind
  // consumes exactly one word.
  uint32_t Word() override { return args_.word(next_++); }
  // The word holds a float's bits, and widening to double is exact.
  double Real() override { return static_cast<double>(std::bit_cast<float>(Word())); }
  std::string Text() override {
    std::string_view text;
    return ArenaString(Word(), &text) ? std::string(text) : "(null)";
  }

 private:
  BuiltinArgs args_;
  int next_;
};

}  // namespace

std::string FormatScriptText(std::string_view format, BuiltinArgs args, int first, size_t limit) {
  ScriptValues values(args, first);
  return FormatText(format, values, limit);
}
