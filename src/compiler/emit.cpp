// Code emission: instructions and data into the image, labels, the register
// allocator and the listing.
//
// Code grows from the image start and data from its end; both are checked
// against the image's capacity. A label not placed yet keeps a chain through
// the operands that refer to it (each holds the offset of the previous one,
// the oldest 0), and placing it writes its address into all of them. While
// measuring nothing is written: only the lengths grow. Compiling into host
// memory writes the code and data there and notes every address that moves
// with the image. Compiling also records where each run of code came from.
#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "compiler/state.h"
#include "vm/arena.h"
#include "vm/opcodes.h"

namespace {

constexpr uint64_t kMaxImage = 0x7FFFFFFF;

void CheckRoom(uint64_t more) {
  uint64_t total = uint64_t{cc->codeLength} + cc->dataLength + more;
  if (total > kMaxImage || (!Measuring() && total > cc->capacity)) CompileError(kErrProgramArea);
}

void Put32(uint32_t offset, uint32_t value) {
  if (cc->host != nullptr) {
    std::memcpy(cc->host->bytes.data() + offset, &value, 4);
  } else if (!Measuring()) {
    ArenaStore(cc->image + offset, value);
  }
}

uint32_t Get32(uint32_t offset) {
  uint32_t value = 0;
  if (cc->host != nullptr) {
    std::memcpy(&value, cc->host->bytes.data() + offset, 4);
  } else {
    ArenaLoad(cc->image + offset, &value);
  }
  return value;
}

// Where data at address lives in host memory.
uint8_t *HostData(uint32_t address) {
  return cc->hostData.data() + cc->hostData.size() - (cc->image + cc->capacity - address);
}

// Whether an operand in an address's place ("name" or "$name") moves with
// the image: a string literal's, or a variable's in the image's data.
bool MovesWithData(const Operands &o) {
  if (o.symbol == nullptr) return o.name == nullptr;
  return o.symbol->kind == SymbolKind::Global && !o.symbol->inExternArea;
}

struct AddressOperands {
  bool named[kOpcodeCount] = {};
  AddressOperands() {
    for (int op = 0; op < kOpcodeCount; op++) named[op] = std::strstr(kOpcodeInfo[op].syntax, "name") != nullptr;
  }
};
const AddressOperands kAddressOperands;

// Starts a new run of code locations when the code about to be emitted comes
// from another place or function than the last run. A run that received no
// code gives way to the next. The jump to main, emitted before the first
// line is read, has no place.
void NoteCodePlace() {
  if (Measuring()) return;
  SourcePlace place = CurrentPlace();
  if (place.line == 0) return;
  CodeLocations &table = cc->locations;
  if (cc->function != cc->runFunction) {
    cc->runFunction = cc->function;
    cc->runFunctionIndex = kNoFunction;
    if (cc->function != nullptr && table.functions.size() < kNoFunction) {
      cc->runFunctionIndex = static_cast<uint16_t>(table.functions.size());
      table.functions.emplace_back(cc->function->name);
    }
  }
  // compared field by field with what the run would hold: a run built
  // first and compared whole waits for its own stores
  uint32_t line = static_cast<uint32_t>(place.line);
  uint16_t function = cc->runFunctionIndex;
  if (!table.runs.empty()) {
    CodeRun &last = table.runs.back();
    if (last.line == line && last.file == place.file && last.function == function) return;
    if (last.offset == cc->codeLength) {
      last = CodeRun{cc->codeLength, line, place.file, function};
      return;
    }
  }
  table.runs.push_back(CodeRun{cc->codeLength, line, place.file, function});
}

// Instructions take up to 6 bytes; each is built in, and copied as, a block
// of this size.
constexpr uint32_t kInstructionBytes = 8;

// The n bytes of an instruction (Encode has flushed a pending return).
void EmitBytes(const uint8_t (&bytes)[kInstructionBytes], uint32_t n) {
  NoteCodePlace();
  CheckRoom(n);
  if (cc->host != nullptr) {
    // the buffer has room beyond the code, so that every instruction is
    // one fixed-size copy
    HostBytes &code = cc->host->bytes;
    if (code.capacity() < cc->codeLength + kInstructionBytes)
      code.Reserve(std::max<size_t>({2 * code.capacity(), cc->codeLength + kInstructionBytes, 1 << 16}));
    std::memcpy(code.data() + cc->codeLength, bytes, kInstructionBytes);
    code.SetSize(cc->codeLength + n);
  } else if (!Measuring()) {
    std::memcpy(ArenaSpan(cc->image + cc->codeLength, n), bytes, n);
  }
  cc->codeLength += n;
}

// The operand for a reference to label at operand offset: its address, or
// the previous head of its chain.
uint32_t LabelOperand(int label, uint32_t operandOffset) {
  if (label <= 0 || label >= static_cast<int>(cc->labels.size())) CompileError(kErrInternal);
  Label &l = cc->labels[static_cast<size_t>(label)];
  if (l.placed) {
    if (l.inImage) NoteCodeAddress(cc->image + operandOffset);
    return l.address;
  }
  if (Measuring()) return 0;
  uint32_t previous = l.chain;
  l.chain = operandOffset;
  return previous;
}

uint8_t RegisterByte(int l, int h) { return static_cast<uint8_t>(l | h << 4); }

}  // namespace

uint32_t CodeAddress() { return cc->image + cc->codeLength; }

SourcePlace CurrentPlace() {
  if (cc->pinnedPlace.line > 0 || cc->files.empty()) return cc->pinnedPlace;
  const SourceFile &file = cc->files.back();
  return {file.locationFile, file.line};
}

void PatchCode(uint32_t offset, uint32_t value) { Put32(offset, value); }

int NewLabel() {
  if (cc->labels.empty()) cc->labels.emplace_back();  // numbers start at 1
  if (cc->labels.size() > kMaxLabels) CompileError(kErrHeap);
  cc->labels.emplace_back();
  return static_cast<int>(cc->labels.size() - 1);
}

bool LabelPlaced(int label) { return cc->labels[static_cast<size_t>(label)].placed; }
uint32_t LabelAddress(int label) { return cc->labels[static_cast<size_t>(label)].address; }

namespace {

void Resolve(int label, uint32_t address, bool inImage) {
  Label &l = cc->labels[static_cast<size_t>(label)];
  if (!Measuring()) {
    for (uint32_t offset = l.chain; offset != 0;) {
      uint32_t next = Get32(offset);
      Put32(offset, address);
      if (inImage) NoteCodeAddress(cc->image + offset);
      offset = next;
    }
  }
  l.chain = 0;
  l.placed = true;
  l.inImage = inImage;
  l.address = address;
}

}  // namespace

void ResolveLabel(int label, uint32_t address) { Resolve(label, address, false); }

void NoteCodeAddress(uint32_t at) {
  if (cc->host != nullptr) cc->codeAddresses.push_back(at);
}

void NoteDataAddress(uint32_t at) {
  if (cc->host != nullptr) cc->dataAddresses.push_back(at);
}

void NoteLabelAddress(uint32_t at, int label) {
  if (cc->labels[static_cast<size_t>(label)].inImage) NoteCodeAddress(at);
}

void PlaceLabel(int label, bool listed) {
  FlushPendingReturn();
  if (label <= 0 || label >= static_cast<int>(cc->labels.size())) CompileError(kErrInternal);
  Resolve(label, CodeAddress(), true);
  cc->reachable = true;
  if (listed) Listing("_%d:\n", label);
}

void FlushPendingReturn() {
  if (!cc->returnPending) return;
  cc->returnPending = false;
  Emit(OP_JMP, {.label = cc->exitLabel});
}

namespace {

// The listing's text for one operand pattern of an opcode's syntax.
std::string ListedOperand(std::string_view pattern, const Operands &o) {
  auto reg = [](int r) { return "r" + std::to_string(r); };
  auto number = [](uint32_t v) { return std::to_string(static_cast<int32_t>(v)); };
  if (pattern == "rL") return reg(o.l);
  if (pattern == "rH") return reg(o.h);
  if (pattern == "(rL)") return "(" + reg(o.l) + ")";
  if (pattern == "(rH)") return "(" + reg(o.h) + ")";
  if (pattern == "$N") return "$" + number(o.value);
  if (pattern == "N") return number(o.value);
  if (pattern == "_n") return "_" + std::to_string(o.label);
  if (pattern == "d(r6)") return o.name != nullptr ? o.name : number(o.value) + "(r6)";
  std::string name;  // name or $name
  if (o.name != nullptr) {
    name = o.name;
  } else if (o.symbol == nullptr) {
    name = "_s" + std::to_string(StringNumber(o.value));
  } else {
    name = o.symbol->name;
    uint32_t offset = o.symbol->kind == SymbolKind::Function ? 0 : o.value - static_cast<uint32_t>(o.symbol->value);
    if (offset != 0) name += "+" + std::to_string(offset);
  }
  return pattern[0] == '$' ? "$" + name : name;
}

// "\tmnemonic\toperands\n", the operands in the opcode's syntax.
void ListInstruction(const char *mnemonic, int tabs, std::string_view syntax, const Operands &o) {
  std::string line = "\t" + std::string(mnemonic);
  if (tabs > 0) {
    line.append(static_cast<size_t>(tabs), '\t');
    for (size_t start = 0; start < syntax.size();) {
      size_t comma = std::min(syntax.find(", ", start), syntax.size());
      if (start > 0) line += ", ";
      line += ListedOperand(syntax.substr(start, comma - start), o);
      start = comma + 2;
    }
  }
  Listing("%s\n", line.c_str());
}

// The instruction's bytes: the opcode and the operands its form has.
void Encode(int opcode, const Operands &o) {
  FlushPendingReturn();
  OperandForm form = kOpcodeInfo[opcode].form;
  uint8_t bytes[kInstructionBytes] = {static_cast<uint8_t>(opcode)};
  uint32_t length = 1;
  if (form == OperandForm::Reg || form == OperandForm::RegImm) bytes[length++] = RegisterByte(o.l, o.h);
  if (form == OperandForm::Code16) {
    bytes[length++] = static_cast<uint8_t>(o.value);
    bytes[length++] = static_cast<uint8_t>(o.value >> 8);
  }
  if (form == OperandForm::Imm || form == OperandForm::RegImm) {
    uint32_t value = o.value;
    if (o.label != 0) {
      value = LabelOperand(o.label, cc->codeLength + length);
    } else if (cc->host != nullptr && kAddressOperands.named[opcode] && MovesWithData(o)) {
      NoteDataAddress(cc->image + cc->codeLength + length);
    }
    std::memcpy(bytes + length, &value, 4);
    length += 4;
  }
  EmitBytes(bytes, length);
  if (opcode == OP_JMP) cc->reachable = false;
}

}  // namespace

void Emit(int opcode, const Operands &o) {
  Encode(opcode, o);
  if (!Listing()) return;
  const OpcodeInfo &info = kOpcodeInfo[opcode];
  ListInstruction(info.mnemonic, info.tabs, info.syntax, o);
  if (opcode == OP_RET) Listing("\n");  // a function's code ends with a blank line
}

// The compare that tests a value for a condition is listed "cmpl rN, $0".
void EmitTestZero(int reg) {
  Operands o{.l = reg, .h = reg};
  Encode(OP_CMPI, o);
  if (Listing()) ListInstruction("cmpl", 1, kOpcodeInfo[OP_CMPI].syntax, o);
}

bool Listing() { return cc->listing != nullptr; }

void Listing(const char *format, ...) {
  if (cc->listing == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(cc->listing, format, args);
  va_end(args);
}

uint32_t AllocateData(uint32_t size) {
  CheckRoom(size);
  cc->dataLength += size;
  std::vector<uint8_t> &data = cc->hostData;
  if (cc->host != nullptr && data.size() < cc->dataLength) {
    // grows at the front: what is there keeps its distance from the end
    std::vector<uint8_t> larger(std::max<size_t>({cc->dataLength, 2 * data.size(), 4096}));
    std::copy(data.begin(), data.end(), larger.end() - static_cast<ptrdiff_t>(data.size()));
    data.swap(larger);
  }
  return cc->image + cc->capacity - cc->dataLength;
}

void WriteData(uint32_t address, const void *bytes, uint32_t size) {
  if (Measuring() || size == 0) return;
  std::memcpy(cc->host != nullptr ? HostData(address) : ArenaSpan(address, size), bytes, size);
}

uint32_t PlaceString(std::string_view bytes) {
  uint32_t address = AllocateData(static_cast<uint32_t>(bytes.size()));
  WriteData(address, bytes.data(), static_cast<uint32_t>(bytes.size()));
  int number = ++cc->stringCount;
  cc->strings[address] = number;
  if (Listing()) {
    std::string text;
    for (size_t i = 0; i + 1 < bytes.size(); i++) {
      uint8_t c = static_cast<uint8_t>(bytes[i]);
      char escaped[8];
      if (c == '\n') {
        text += "\\n";
      } else if (c < 32) {
        std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
        text += escaped;
      } else if (c == '"') {
        text += "\\\"";
      } else {
        text += static_cast<char>(c);
      }
    }
    Listing("_s%d:\n\t.ascii \"%s\\0\"\n", number, text.c_str());
  }
  return address;
}

int StringNumber(uint32_t address) {
  auto it = cc->strings.find(address);
  return it == cc->strings.end() ? 0 : it->second;
}

// ---- Registers -----------------------------------------------------------------
//
// Six logical slots map to r0..r5. A is the slot of the value being computed
// and B the slot of the other operand after a close; both count as in use,
// B until the next close frees it. Opening takes the first free slot for a
// new A, or, when none is free, pushes A's value and keeps A's register;
// closing makes the remembered slot B again, or pops the pushed value into
// B's register.

void ResetRegisters() {
  for (int i = 0; i < 6; i++) {
    cc->slotRegister[i] = i;
    cc->inUse[i] = false;
  }
  cc->a = 0;
  cc->b = 1;
  cc->inUse[0] = cc->inUse[1] = true;
  cc->spills.clear();
}

void OpenRegister() {
  for (int slot = 0; slot < 6; slot++) {
    if (cc->inUse[slot]) continue;
    cc->spills.push_back(cc->a);
    cc->a = slot;
    cc->inUse[slot] = true;
    return;
  }
  Emit(OP_PUSH, {.l = 7, .h = RegA()});
  cc->spills.push_back(-1);
}

void CloseRegister() {
  int remembered = cc->spills.back();
  cc->spills.pop_back();
  if (remembered < 0) {
    Emit(OP_POP, {.l = RegB(), .h = 7});
    return;
  }
  cc->inUse[cc->b] = false;
  cc->b = remembered;
}

void MoveAInto(int physical) {
  int from = RegA();
  if (from == physical) return;
  int other = 0;
  while (cc->slotRegister[other] != physical) other++;
  if (cc->inUse[other]) {
    Emit(OP_XCHG, {.l = from, .h = physical});
  } else {
    Emit(OP_MOV, {.l = physical, .h = from});
  }
  std::swap(cc->slotRegister[cc->a], cc->slotRegister[other]);
}

void SwapAB() { std::swap(cc->a, cc->b); }

RegisterState SaveRegisters() {
  RegisterState state;
  std::memcpy(state.slotRegister, cc->slotRegister, sizeof state.slotRegister);
  std::memcpy(state.inUse, cc->inUse, sizeof state.inUse);
  state.a = cc->a;
  state.b = cc->b;
  state.spills = cc->spills.size();
  return state;
}

// The saved accumulator held nothing live (a path computes into it), and
// the slots still remembered for outer operands kept their registers: calls
// give the map back while paths are open, and pushes and pops pair up.
void JoinRegisters(const RegisterState &at) {
  if (std::memcmp(at.slotRegister, cc->slotRegister, sizeof at.slotRegister) != 0 || at.spills != cc->spills.size())
    CompileError(kErrInternal);
  int target = at.slotRegister[at.a];
  if (RegA() != target) Emit(OP_MOV, {.l = target, .h = RegA()});
  std::memcpy(cc->inUse, at.inUse, sizeof at.inUse);
  cc->a = at.a;
  cc->b = at.b;
}
