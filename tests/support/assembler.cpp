// A small assembler for tests and benchmarks.
//
// Two passes over the parsed lines: the first places labels (every
// instruction's length follows from its operand form), the second encodes.
#include "assembler.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>

#include "vm/arena.h"
#include "vm/interpreter.h"
#include "vm/opcodes.h"

namespace {

// The unsigned char cast keeps std::isspace defined for bytes above 127.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Splits on every comma and trims each piece; blank input gives no operands, while "a,,b" gives
// three with an empty middle one, which then matches no pattern.
std::vector<std::string_view> SplitOperands(std::string_view s) {
  std::vector<std::string_view> parts;
  s = Trim(s);
  if (s.empty()) return parts;
  for (;;) {
    size_t comma = s.find(',');
    parts.push_back(Trim(s.substr(0, comma)));
    if (comma == std::string_view::npos) return parts;
    s.remove_prefix(comma + 1);
  }
}

// Accepts a letter or underscore followed by letters, digits or underscores; "r1" passes too, so
// callers that need a label rule out registers first.
bool IsName(std::string_view s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

// Reads decimal or 0x hex into 64 bits, rejects values over 32 bits or trailing characters, and
// negates modulo 2^32, so "-1" gives 0xFFFFFFFF and "-0x10" gives 0xFFFFFFF0; a bare "0x" falls to
// base 10 and fails.
std::optional<uint32_t> ParseNumber(std::string_view s) {
  bool negative = !s.empty() && s[0] == '-';
  if (negative) s.remove_prefix(1);
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || value > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<uint32_t>(negative ? 0 - value : value);
}

// Accepts r0 to r15; "r-1" parses as 0xFFFFFFFF and fails the range check.
std::optional<int> ParseRegister(std::string_view s) {
  if (s.size() < 2 || s[0] != 'r') return std::nullopt;
  auto n = ParseNumber(s.substr(1));
  if (!n || *n > 15) return std::nullopt;
  return static_cast<int>(*n);
}

// One operand after matching: a register field, or a value (a number or a
// label resolved in the second pass).
struct Operand {
  char field = 0;  // 'L' or 'H' for a register, 0 for a value
  int reg = 0;
  std::string label;
  uint32_t number = 0;
};

// Matches one operand against one token of an opcode's syntax. Leniently, a
// constant may also be a label (push $label has no address form of its own).
bool MatchOperand(std::string_view pattern, std::string_view text, bool lenient, Operand *out) {
  // Fills the label or number of a value operand and refuses register text, so "r3" never becomes
  // a label named r3.
  auto value = [&](std::string_view s) {
    if (ParseRegister(s)) return false;
    if (IsName(s)) {
      out->label = std::string(s);
      return true;
    }
    auto n = ParseNumber(s);
    if (n) out->number = *n;
    return n.has_value();
  };
  if (pattern == "rL" || pattern == "rH" || pattern == "(rL)" || pattern == "(rH)") {
    bool indirect = pattern[0] == '(';
    if (indirect) {
      if (text.size() < 2 || text.front() != '(' || text.back() != ')') return false;
      text = text.substr(1, text.size() - 2);
    }
    auto r = ParseRegister(text);
    if (!r) return false;
    // The field letter comes from the pattern itself: "rH"[1] and "(rH)"[2] are both 'H'.
    out->field = pattern[indirect ? 2 : 1];
    out->reg = *r;
    return true;
  }
  // The strict pass takes only a number after '$'; the lenient pass also lets a name through as a
  // label.
  if (pattern == "$N")
    return text.size() > 1 && text[0] == '$' && (lenient || ParseNumber(text.substr(1)).has_value()) &&
           value(text.substr(1));
  if (pattern == "$name") return text.size() > 1 && text[0] == '$' && IsName(text.substr(1)) && value(text.substr(1));
  if (pattern == "N") return ParseNumber(text).has_value() && value(text);
  if (pattern == "name" || pattern == "_n") return value(text);
  // For an operand such as "8(r6)" the displacement must be a number, and no register field is
  // stored, since the register is fixed by the syntax.
  if (pattern == "d(r6)") {
    constexpr std::string_view suffix = "(r6)";
    return text.size() > suffix.size() && text.ends_with(suffix) &&
           ParseNumber(text.substr(0, text.size() - suffix.size())).has_value() &&
           value(text.substr(0, text.size() - suffix.size()));
  }
  return false;
}

// One parsed source line, given its address and byte length in the first pass and encoded in the
// second.
struct Line {
  int number = 0;
  int opcode = -1;  // or a directive
  std::string directive;
  std::vector<Operand> operands;
  std::vector<std::string_view> items;  // directive arguments
  uint32_t address = 0;
  uint32_t length = 0;
};

// "@N" names opcode N directly, for the few whose mnemonic is shared by
// another opcode with the same syntax (the word forms of preinc and friends).
bool MatchInstruction(std::string_view mnemonic, const std::vector<std::string_view> &texts, Line *line) {
  std::optional<uint32_t> forced;
  if (mnemonic.starts_with('@')) forced = ParseNumber(mnemonic.substr(1));
  // All opcodes are tried strictly before any leniently, so a numeric operand picks its immediate
  // form even when a label-accepting form of the same mnemonic comes earlier in the table.
  for (bool lenient : {false, true}) {
    for (int op = 0; op < kOpcodeCount; op++) {
      if (forced ? *forced != static_cast<uint32_t>(op) : mnemonic != kOpcodeInfo[op].mnemonic) continue;
      auto patterns = SplitOperands(kOpcodeInfo[op].syntax);
      if (patterns.size() != texts.size()) continue;
      std::vector<Operand> operands(texts.size());
      bool ok = true;
      for (size_t i = 0; i < texts.size() && ok; i++) ok = MatchOperand(patterns[i], texts[i], lenient, &operands[i]);
      if (!ok) continue;
      line->opcode = op;
      line->operands = std::move(operands);
      // The length depends only on the operand form, which lets the first pass place labels before
      // any value is known.
      line->length = InstructionLength(kOpcodeInfo[op].form);
      return true;
    }
  }
  return false;
}

// ".zero N" reserves N bytes, or 0 if N does not parse; the others take their width per item, so
// ".long 5, data" is 8 bytes.
uint32_t DirectiveLength(const Line &line) {
  if (line.directive == ".zero") return ParseNumber(line.items.at(0)).value_or(0);
  uint32_t width = line.directive == ".byte" ? 1 : line.directive == ".short" ? 2 : 4;
  return width * static_cast<uint32_t>(line.items.size());
}

// Appends little-endian: 0x1234 with two bytes gives 0x34 then 0x12; higher bytes are dropped.
void Put(std::vector<uint8_t> *code, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; i++) code->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

bool Assemble(std::string_view source, uint32_t origin, Assembly *out) {
  out->code.clear();
  out->labels.clear();
  out->error.clear();
  std::vector<Line> lines;
  uint32_t address = origin;
  auto fail = [&](int number, const std::string &message) {
    out->error = "line " + std::to_string(number) + ": " + message;
    return false;
  };

  int number = 0;
  while (!source.empty()) {
    size_t eol = source.find('\n');
    std::string_view text = source.substr(0, eol);
    source.remove_prefix(eol == std::string_view::npos ? source.size() : eol + 1);
    number++;
    // Everything from the first ';' is a comment and is cut before labels are looked for.
    text = Trim(text.substr(0, text.find(';')));
    size_t colon = text.find(':');
    // A colon counts as a label only when what precedes it is a name, so in .asciz "a:b" the
    // prefix .asciz "a keeps the colon in the string.
    if (colon != std::string_view::npos && IsName(Trim(text.substr(0, colon)))) {
      // The label takes the current address, where this line's own bytes, or the next stored
      // line's, will start.
      if (!out->labels.emplace(std::string(Trim(text.substr(0, colon))), address).second)
        return fail(number, "label defined twice");
      text = Trim(text.substr(colon + 1));
    }
    if (text.empty()) continue;
    size_t space = text.find_first_of(" \t");
    std::string_view mnemonic = text.substr(0, space);
    auto operands = SplitOperands(space == std::string_view::npos ? "" : text.substr(space));
    Line line;
    line.number = number;
    line.address = address;
    if (mnemonic == ".asciz") {
      // One quoted string, commas and all, without escapes.
      std::string_view quoted = space == std::string_view::npos ? "" : Trim(text.substr(space));
      if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return fail(number, "bad string");
      line.directive = ".asciz";
      line.items = {quoted.substr(1, quoted.size() - 2)};
      // One byte per character plus the terminating NUL: "b.c" takes 4 bytes.
      line.length = static_cast<uint32_t>(line.items[0].size()) + 1;
    } else if (mnemonic.starts_with('.')) {
      static const char *const directives[] = {".byte", ".short", ".long", ".float", ".zero"};
      if (std::none_of(std::begin(directives), std::end(directives), [&](const char *d) { return mnemonic == d; }))
        return fail(number, "unknown directive " + std::string(mnemonic));
      line.directive = std::string(mnemonic);
      line.items = operands;
      if (line.items.empty()) return fail(number, "directive without a value");
      line.length = DirectiveLength(line);
    } else if (!MatchInstruction(mnemonic, operands, &line)) {
      return fail(number, "no instruction matches '" + std::string(text) + "'");
    }
    address += line.length;
    lines.push_back(std::move(line));
  }

  // An operand without a label uses its parsed number; every label is known here because the first
  // pass has finished.
  auto resolve = [&](const std::string &label, uint32_t fallback, uint32_t *value) {
    if (label.empty()) {
      *value = fallback;
      return true;
    }
    auto it = out->labels.find(label);
    if (it == out->labels.end()) return false;
    *value = it->second;
    return true;
  };

  // Bytes are appended in line order, so the second pass must produce exactly the lengths the
  // first pass assumed, or the label addresses would not hold.
  for (const Line &line : lines) {
    if (!line.directive.empty()) {
      if (line.directive == ".zero") {
        out->code.resize(out->code.size() + line.length);
        continue;
      }
      if (line.directive == ".asciz") {
        out->code.insert(out->code.end(), line.items[0].begin(), line.items[0].end());
        out->code.push_back(0);
        continue;
      }
      for (std::string_view item : line.items) {
        uint32_t value;
        if (line.directive == ".float") {
          // The float's bits are stored as a 32-bit word; strtof reads a leading prefix and gives
          // 0 for text it cannot read.
          value = std::bit_cast<uint32_t>(std::strtof(std::string(item).c_str(), nullptr));
        } else if (IsName(item)) {
          if (!resolve(std::string(item), 0, &value)) return fail(line.number, "unknown label " + std::string(item));
        } else {
          auto n = ParseNumber(item);
          if (!n) return fail(line.number, "bad number " + std::string(item));
          value = *n;
        }
        Put(&out->code, value, line.directive == ".byte" ? 1 : line.directive == ".short" ? 2 : 4);
      }
      continue;
    }
    int fields[2] = {-1, -1};  // L, H
    uint32_t value = 0;
    for (const Operand &operand : line.operands) {
      if (operand.field != 0) {
        // The comparison yields 1 for 'H' and 0 for 'L', selecting the slot.
        fields[operand.field == 'H'] = operand.reg;
      } else if (!resolve(operand.label, operand.number, &value)) {
        return fail(line.number, "unknown label " + operand.label);
      }
    }
    // A register the syntax leaves unnamed repeats the named one; push and
    // pop put the stack pointer there.
    if (fields[0] < 0) fields[0] = line.opcode == OP_PUSH ? 7 : fields[1];
    if (fields[1] < 0) fields[1] = line.opcode == OP_POP ? 7 : fields[0];
    out->code.push_back(static_cast<uint8_t>(line.opcode));
    switch (kOpcodeInfo[line.opcode].form) {
      case OperandForm::None:
        break;
      // Only the low 16 bits of the value are written.
      case OperandForm::Code16:
        Put(&out->code, value, 2);
        break;
      case OperandForm::Reg:
        // L goes in the low nibble and H in the high one: L=r1, H=r6 encodes as 0x61.
        out->code.push_back(static_cast<uint8_t>(fields[0] | fields[1] << 4));
        break;
      case OperandForm::RegImm:
        out->code.push_back(static_cast<uint8_t>(fields[0] | fields[1] << 4));
        Put(&out->code, value, 4);
        break;
      case OperandForm::Imm:
        Put(&out->code, value, 4);
        break;
    }
  }
  return true;
}

// Assembles twice: first at a placeholder origin only to learn the code size, because the image
// base is known only once the context exists, then at the real base so label values are true
// script addresses; lengths do not depend on the origin, so the size matches.
VmContext *AssembleContext(std::string_view source, int32_t stackSize, int32_t extra, Assembly *assembly) {
  Assembly local;
  Assembly *out = assembly != nullptr ? assembly : &local;
  if (!Assemble(source, 0x10000, out)) {
    std::fprintf(stderr, "assembler: %s\n", out->error.c_str());
    return nullptr;
  }
  VmContext *context = CreateContext(static_cast<int32_t>(out->code.size()) + extra, stackSize);
  if (context == nullptr) return nullptr;
  Assemble(source, context->imageBase, out);
  std::memcpy(ArenaSpan(context->imageBase, static_cast<uint32_t>(out->code.size())), out->code.data(),
              out->code.size());
  return context;
}

int RunToEnd(VmContext *context, int maxSlices) {
  int slices = 0;
  // StopFlag is re-read before every slice, so a stop set between slices ends the loop.
  while (slices < maxSlices && context->status == kRunning && StopFlag.load() == 0) {
    RunSlice(context);
    slices++;
  }
  return slices;
}
