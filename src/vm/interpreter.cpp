// The register machine's interpreter.
//
// ExecuteSlice is one loop that fetches the decoded slot of the instruction
// at the program counter (code_cache.h) and jumps through a label table on
// its kind (computed goto). A slot not decoded yet is decoded there and
// then; the register fields come split and checked from the slot, every
// other operand is read from the image's bytes in place, so the image stays
// what runs. Runs of instructions the compiler emits together are fused into
// one slot (superinstructions.h) and cost one dispatch; the longest of them,
// chains, pass their values from one instruction to the next in host
// registers where their register fields allow it. The program counter
// and the flags live in locals while the slice runs and are written back on
// every way out; registers stay in the context, where built-ins read their
// arguments. Errors and traps leave the loop through out-of-line calls.
//
// StopFlag is read at the start of a slice and after each trap. Those are the
// only points where this thread can have set it itself (runtime errors end the
// slice anyway); another thread's store is seen at the next slice at the
// latest, which no script can tell apart from being scheduled a little later.
#include "vm/interpreter.h"

#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "platform/error_box.h"
#include "vm/access_guard.h"
#include "vm/arena.h"
#include "vm/code_cache.h"
#include "vm/code_locations.h"
#include "vm/opcodes.h"
#include "vm/superinstructions.h"

std::atomic<int32_t> StopFlag{0};
std::atomic<int32_t> ScriptErrors{0};

namespace {

int DefaultTrapHook(int, VmContext *) { return 1; }

// A byte of the instruction whose access may fault, for the access
// violation's line that says where. It lives outside the slice's frame,
// which the guard's jump leaves behind. Only data accesses and jumps to
// computed targets (whose fetch may fault) note it, so most instructions
// pay nothing for it.
thread_local constinit const uint8_t *t_instruction = nullptr;

TrapHook g_trapHook = DefaultTrapHook;

const char *const kRuntimeErrorMessages[] = {
#define TAMRIS_RUNTIME_ERROR_MESSAGE(name, message) message,
    TAMRIS_RUNTIME_ERRORS(TAMRIS_RUNTIME_ERROR_MESSAGE)
#undef TAMRIS_RUNTIME_ERROR_MESSAGE
};

// Script memory is byte-addressed and unaligned.
template <class T>
inline T Load(const uint8_t *p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
inline void Store(uint8_t *p, T v) {
  std::memcpy(p, &v, sizeof v);
}

inline uint32_t Load32(const uint8_t *p) { return Load<uint32_t>(p); }
inline uint16_t Load16(const uint8_t *p) { return Load<uint16_t>(p); }
inline void Store32(uint8_t *p, uint32_t v) { Store<uint32_t>(p, v); }
inline void Store16(uint8_t *p, uint16_t v) { Store<uint16_t>(p, v); }

inline float F(uint32_t bits) { return std::bit_cast<float>(bits); }
inline uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }

// Truncation as the x86 conversion does it: out of range and NaN give INT_MIN.
inline uint32_t FloatToInt(float value) {
  if (value >= -2147483648.0f && value < 2147483648.0f) return static_cast<uint32_t>(static_cast<int32_t>(value));
  return 0x80000000u;
}

// INT_MIN / -1 wraps to INT_MIN with remainder 0 instead of trapping.
inline uint32_t Quotient(uint32_t a, uint32_t b) {
  if (a == 0x80000000u && b == 0xFFFFFFFFu) return a;
  return static_cast<uint32_t>(static_cast<int32_t>(a) / static_cast<int32_t>(b));
}

inline uint32_t Remainder(uint32_t a, uint32_t b) {
  if (a == 0x80000000u && b == 0xFFFFFFFFu) return 0;
  return static_cast<uint32_t>(static_cast<int32_t>(a) % static_cast<int32_t>(b));
}

// Decoded slot kinds: 0 is a slot not decoded yet, opcode + 1 a single
// instruction, then one that writes r6 or r7 through a register field
// (rare: its opcode picks the case), the two ways an instruction is invalid,
// the add to r7 and the fused runs. The slot's other three bytes are the
// register byte (or a jump's condition mask) of each instruction of the run;
// a chain lays them out its own way (ChainSlot).
constexpr int OP_JCC = 1000;    // any jump
constexpr int OP_LDK = 1001;    // a constant load
constexpr int OP_ADDSP = 1002;  // add r7, $N

enum SlotKind : uint8_t {
  kUndecoded = 0,
  kWritesFrame = kOpcodeCount + 1,
  kBadOpcode,
  kBadRegister,
  kAddSp,
#define TAMRIS_PAIR_KIND(a, b) kFused_##a##_##b,
#define TAMRIS_TRIPLE_KIND(a, b, c) kFused_##a##_##b##_##c,
  TAMRIS_FUSED_PAIRS(TAMRIS_PAIR_KIND) TAMRIS_FUSED_TRIPLES(TAMRIS_TRIPLE_KIND)
#undef TAMRIS_TRIPLE_KIND
#undef TAMRIS_PAIR_KIND
      kIndex2D,
  kElement,
  kAccumulate,
  kStep,
  kTest,
  kField,
  kFieldStore,
  kElement2D,
  kSlotKindEnd
};

constexpr int kMaxRun = 10;

struct FusedRun {
  uint8_t kind;
  int count;
  int parts[kMaxRun];
  // For a chain: its slot of this kind from the run's register bytes, or 0
  // when the registers are not the ones its handler assumes.
  uint32_t (*chain)(uint8_t kind, const uint8_t *bytes);
};

unsigned Low(uint8_t byte) { return byte & 7u; }
unsigned High(uint8_t byte) { return byte >> 4 & 7u; }
// Whether a register byte names rL and rH.
bool Names(uint8_t byte, unsigned l, unsigned h) { return Low(byte) == l && High(byte) == h; }

// A chain's slot keeps its first instruction's register byte where every
// run has it, then the registers it writes later, three bits each, or a
// closing jump's mask in the top byte.
uint32_t ChainSlot(uint8_t kind, uint8_t first, std::initializer_list<unsigned> later) {
  uint32_t slot = kind | uint32_t{first} << 8;
  int shift = 16;
  for (unsigned r : later) slot |= r << shift, shift += 3;
  return slot;
}

// movl a, $size; movl b, x(r6); movl c, $n; movl d, y(r6); mul d, c; add d, b
uint32_t Index2DSlot(uint8_t kind, const uint8_t *bytes) {
  const unsigned a = Low(bytes[0]), b = Low(bytes[1]), c = Low(bytes[2]), d = Low(bytes[3]);
  const bool distinct = a != b && a != c && a != d && b != c && b != d && c != d;
  if (!distinct || !Names(bytes[4], d, c) || !Names(bytes[5], d, b)) return 0;
  return ChainSlot(kind, bytes[0], {b, c, d});
}

// The two-dimensional index, then: mul d, a; movl e, $base; add e, d;
// movl e, (e)
uint32_t Element2DSlot(uint8_t kind, const uint8_t *bytes) {
  const unsigned a = Low(bytes[0]), d = Low(bytes[3]), e = Low(bytes[7]);
  if (Index2DSlot(kind, bytes) == 0 || e == d || !Names(bytes[6], d, a) || !Names(bytes[8], e, d) ||
      !Names(bytes[9], e, e))
    return 0;
  return ChainSlot(kind, bytes[0], {Low(bytes[1]), Low(bytes[2]), d, e});
}

// An address formed in b from the first instruction's register x and read:
// mul x, s; movl b, $base; add b, x; movl b, (b)
// movl x, $offset; movl b, m(r6); add b, x; movl b, (b)
uint32_t AddressReadSlot(uint8_t kind, const uint8_t *bytes) {
  const unsigned x = Low(bytes[0]), b = Low(bytes[1]);
  if (b == x || !Names(bytes[2], b, x) || !Names(bytes[3], b, b)) return 0;
  return ChainSlot(kind, bytes[0], {b});
}

// movl x, $offset; movl b, m(r6); add b, x; movl (b), c
uint32_t AddressWriteSlot(uint8_t kind, const uint8_t *bytes) {
  const unsigned x = Low(bytes[0]), b = Low(bytes[1]);
  if (b == x || !Names(bytes[2], b, x) || Low(bytes[3]) != b) return 0;
  return ChainSlot(kind, bytes[0], {b, High(bytes[3])});
}

// mul x, y; movl s, m(r6); add s, x; movl n(r6), s
uint32_t AccumulateSlot(uint8_t kind, const uint8_t *bytes) {
  const unsigned x = Low(bytes[0]), s = Low(bytes[1]);
  if (s == x || !Names(bytes[2], s, x) || High(bytes[3]) != s) return 0;
  return ChainSlot(kind, bytes[0], {s});
}

// lea a, m(r6); postop l, (a) n; then a jump
uint32_t StepSlot(uint8_t kind, const uint8_t *bytes) {
  if (High(bytes[1]) != Low(bytes[0])) return 0;
  return ChainSlot(kind, bytes[0], {Low(bytes[1])}) | uint32_t{bytes[2]} << 24;
}

// movl a, m(r6); cmp a, $n; then a jump
uint32_t TestSlot(uint8_t kind, const uint8_t *bytes) {
  if (Low(bytes[1]) != Low(bytes[0])) return 0;
  return ChainSlot(kind, bytes[0], {}) | uint32_t{bytes[2]} << 24;
}

// Longest first, so the longest run is taken.
// clang-format off
constexpr FusedRun kFusedRuns[] = {
    {kElement2D, 10, {OP_LDK, OP_LD_F, OP_LDK, OP_LD_F, OP_MUL, OP_ADD, OP_MUL, OP_LDK, OP_ADD, OP_LD_P},
     Element2DSlot},
    {kIndex2D, 6, {OP_LDK, OP_LD_F, OP_LDK, OP_LD_F, OP_MUL, OP_ADD}, Index2DSlot},
    {kElement, 4, {OP_MUL, OP_LDK, OP_ADD, OP_LD_P}, AddressReadSlot},
    {kAccumulate, 4, {OP_MUL, OP_LD_F, OP_ADD, OP_ST_F}, AccumulateSlot},
    {kField, 4, {OP_LDK, OP_LD_F, OP_ADD, OP_LD_P}, AddressReadSlot},
    {kFieldStore, 4, {OP_LDK, OP_LD_F, OP_ADD, OP_ST_P}, AddressWriteSlot},
    {kStep, 3, {OP_LEA, OP_POSTOP, OP_JCC}, StepSlot},
    {kTest, 3, {OP_LD_F, OP_CMPI, OP_JCC}, TestSlot},
#define TAMRIS_TRIPLE_RUN(a, b, c) {kFused_##a##_##b##_##c, 3, {OP_##a, OP_##b, OP_##c}, nullptr},
#define TAMRIS_PAIR_RUN(a, b) {kFused_##a##_##b, 2, {OP_##a, OP_##b}, nullptr},
    TAMRIS_FUSED_TRIPLES(TAMRIS_TRIPLE_RUN) TAMRIS_FUSED_PAIRS(TAMRIS_PAIR_RUN)
#undef TAMRIS_PAIR_RUN
#undef TAMRIS_TRIPLE_RUN
};
// clang-format on

bool IsJump(int opcode) { return opcode >= OP_JMP && opcode <= OP_JBE; }

bool IsAddSp(int opcode, uint8_t byte) { return opcode == OP_ADDI && (byte & 0x0F) == 7; }

bool Matches(int part, int opcode, uint8_t byte) {
  if (part == OP_JCC) return IsJump(opcode);
  if (part == OP_LDK) return opcode == OP_LOADI || opcode == OP_LOADA;
  if (part == OP_ADDSP) return IsAddSp(opcode, byte);
  return part == opcode;
}

constexpr uint32_t PartLength(int part) {
  if (part == OP_JCC) return 5;
  if (part == OP_LDK || part == OP_ADDSP) return 6;
  return InstructionLength(kOpcodeInfo[part].form);
}

bool HasRegisters(OperandForm form) { return form == OperandForm::Reg || form == OperandForm::RegImm; }

// Whether the instruction writes r6 or r7 through its register byte (the
// instructions without one that move them keep the host copies themselves).
bool WritesFrame(int opcode, uint8_t byte) {
  if (!HasRegisters(kOpcodeInfo[opcode].form)) return false;
  switch (opcode) {
    case OP_CMP:
    case OP_CMPI:
    case OP_PUSH:
    case OP_CALLR:
    case OP_STB_A:
    case OP_STW_A:
    case OP_ST_A:
    case OP_STB_F:
    case OP_STW_F:
    case OP_ST_F:
    case OP_STB_P:
    case OP_STW_P:
    case OP_ST_P:
      return false;
    case OP_XCHG:
      return (byte & 7) >= 6 || (byte >> 4) >= 6;
    default:
      return (byte & 7) >= 6;
  }
}

// A jump's condition as a mask over Z | L << 1 | B << 2.
uint8_t JumpMask(int opcode) {
  uint8_t mask = 0;
  for (int flags = 0; flags < 8; flags++) {
    const bool z = flags & 1, l = flags & 2, b = flags & 4;
    const bool taken[] = {true, z, !z, !l && !z, !l || z, l && !z, l || z, !b && !z, !b || z, b && !z, b || z};
    if (taken[opcode - OP_JMP]) mask |= static_cast<uint8_t>(1 << flags);
  }
  return mask;
}

// The slot byte of one instruction: its register byte or its jump mask.
// False when the instruction is invalid.
bool DecodePart(const uint8_t *p, int *opcode, uint8_t *byte) {
  *opcode = p[0];
  if (*opcode >= kOpcodeCount) return false;
  const OperandForm form = kOpcodeInfo[*opcode].form;
  *byte = HasRegisters(form) ? p[1] : IsJump(*opcode) ? JumpMask(*opcode) : 0;
  return !HasRegisters(form) || (*byte & 0x88) == 0;
}

constexpr uint32_t RunLength(const FusedRun &run) {
  uint32_t length = 0;
  for (int k = 0; k < run.count; k++) length += PartLength(run.parts[k]);
  return length;
}

static_assert([] {
  for (const FusedRun &run : kFusedRuns)
    if (RunLength(run) > kMaxDecodedLength) return false;
  return true;
}());

const bool kLengthsFilled = [] {
  for (int op = 0; op < kOpcodeCount; op++) DecodedLengths[op + 1] = static_cast<uint8_t>(PartLength(op));
  DecodedLengths[kWritesFrame] = 6;  // the longest it may be, so a write anywhere in it is seen
  DecodedLengths[kBadOpcode] = 1;
  DecodedLengths[kBadRegister] = 2;
  DecodedLengths[kAddSp] = 6;
  for (const FusedRun &run : kFusedRuns) DecodedLengths[run.kind] = static_cast<uint8_t>(RunLength(run));
  return true;
}();

// Decodes the instruction at address, with the run that follows it when
// that run is one we fuse, and stores the slot. A fault reading the first
// instruction is the script's; the following ones are only looked at where
// they are mapped.
[[gnu::noinline]] uint32_t Decode(const uint8_t *mem, uint32_t address) {
  int opcode;
  uint8_t byte;
  if (mem[address] >= kOpcodeCount) return StoreDecoded(address, kBadOpcode), kBadOpcode;
  if (!DecodePart(mem + address, &opcode, &byte)) return StoreDecoded(address, kBadRegister), kBadRegister;
  const uint8_t first = byte;
  uint32_t slot = static_cast<uint32_t>(opcode + 1) | uint32_t{first} << 8;
  if (IsAddSp(opcode, first)) {
    slot = kAddSp | uint32_t{first} << 8;
  } else if (WritesFrame(opcode, first)) {
    slot = kWritesFrame | uint32_t{first} << 8;
    StoreDecoded(address, slot);
    return slot;
  }
  for (const FusedRun &run : kFusedRuns) {
    if (!Matches(run.parts[0], opcode, first)) continue;
    uint8_t bytes[kMaxRun] = {first};
    uint32_t at = address + PartLength(opcode);
    int k = 1;
    for (; k < run.count; k++) {
      int next;
      if (ArenaView(at, kMaxDecodedLength) == nullptr || !DecodePart(mem + at, &next, &byte) ||
          !Matches(run.parts[k], next, byte) || (WritesFrame(next, byte) && !IsAddSp(next, byte)))
        break;
      bytes[k] = byte;
      at += PartLength(next);
    }
    if (k < run.count) continue;
    if (run.chain != nullptr) {
      const uint32_t chain = run.chain(run.kind, bytes);
      if (chain == 0) continue;
      slot = chain;
    } else {
      slot = run.kind | uint32_t{bytes[0]} << 8 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 24;
    }
    break;
  }
  StoreDecoded(address, slot);
  return slot;
}

// On a cache line of its own: where the handlers fall then does not move
// with unrelated code before it (a shift of 48 bytes cost the matrix
// product 5 %).
[[gnu::noinline, gnu::aligned(64)]] void ExecuteSlice(VmContext *ctx, sigjmp_buf *guard, NextSlice another,
                                                      void *state) {
  if (ctx->status != kRunning) return;

  uint8_t *const mem = ArenaBase;
  // The slot of the instruction at host address ip is at slots + 4 * ip.
  const uintptr_t slots = reinterpret_cast<uintptr_t>(DecodedSlots) - 4 * reinterpret_cast<uintptr_t>(mem);
  uint32_t *const R = ctx->r;
  // r7 and r6 live in host registers, written through to the context on
  // every change so that built-ins and register fields read them there; an
  // instruction that writes either through a register field reloads them.
  uint32_t sp = R[7], fp = R[6];
  const uint32_t stackBase = ctx->stackBase;
  const uint32_t stackSize = static_cast<uint32_t>(ctx->stackSize);
  const uint8_t *ip = mem + ctx->pc;
  // The flags as one index, Z | L << 1 | B << 2, which a jump's mask is over.
  unsigned flags = ctx->zeroFlag | ctx->lessFlag << 1 | ctx->belowFlag << 2;
  // Instructions this slice may still run, the one being dispatched included.
  int budget = 256;
  uint32_t slot = 0;
  unsigned l = 0, h = 0;  // register fields of the current instruction
  RuntimeError error;

#define TAMRIS_SINGLE_LABEL(name, mnemonic, form, syntax, tabs) &&op_##name,
#define TAMRIS_FRAME_LABEL(name, mnemonic, form, syntax, tabs) &&frame_##name,
#define TAMRIS_PAIR_LABEL(a, b) &&fused_##a##_##b,
#define TAMRIS_TRIPLE_LABEL(a, b, c) &&fused_##a##_##b##_##c,
  // clang-format off
  static void *const kinds[256] = {
      &&op_decode, TAMRIS_OPCODES(TAMRIS_SINGLE_LABEL) &&op_frame, &&op_bad_opcode, &&op_bad_register, &&op_ADDSP,
      TAMRIS_FUSED_PAIRS(TAMRIS_PAIR_LABEL) TAMRIS_FUSED_TRIPLES(TAMRIS_TRIPLE_LABEL)
      &&chain_index2d, &&chain_element, &&chain_accumulate, &&chain_step, &&chain_test, &&chain_field,
      &&chain_field_store, &&chain_element2d};
  // clang-format on
#undef TAMRIS_TRIPLE_LABEL
#undef TAMRIS_PAIR_LABEL
  static void *const frameCases[kOpcodeCount] = {TAMRIS_OPCODES(TAMRIS_FRAME_LABEL)};
#undef TAMRIS_FRAME_LABEL
#undef TAMRIS_SINGLE_LABEL
  static_assert(kSlotKindEnd <= 256);

#define NEXT()                                                                                              \
  do {                                                                                                      \
    if (__builtin_expect(--budget == 0, 0)) goto out;                                                       \
    slot = __atomic_load_n(reinterpret_cast<const uint32_t *>(slots + 4 * reinterpret_cast<uintptr_t>(ip)), \
                           __ATOMIC_RELAXED);                                                               \
    ip++;                                                                                                   \
    goto *kinds[slot & 0xFF];                                                                               \
  } while (0)
// The k-th instruction of the slot's run: its register byte, checked when
// it was decoded, and the step over it.
#define REGS(k)                      \
  do {                               \
    l = (slot >> (8 * (k))) & 7;     \
    h = (slot >> (8 * (k) + 4)) & 7; \
    ip++;                            \
  } while (0)
#define IMM() (ip += 4, Load32(ip - 4))
#define AT(address) (mem + static_cast<uint32_t>(address))
// A data access, which may fault: the instruction is noted first (ip - 1 is
// one of its bytes) so that the access guard's error can say where it was.
// Stack accesses are inside the stack block after the stack test and need
// no note.
#define DATA(address) (t_instruction = ip - 1, AT(address))
// After a store outside the stack: when it changed decoded code, the rest
// of a fused run is dispatched afresh.
#define WATCH(address, size) \
  if (WatchStore(address, size)) goto resync
#define NEXT_ADDRESS() static_cast<uint32_t>(ip - mem)
#define RAISE(e) \
  do {           \
    error = (e); \
    goto fail;   \
  } while (0)
// After r7 has moved it must still point into the stack block.
#define STACK_TEST() \
  if (sp - stackBase >= stackSize) RAISE(kStackOverflow)
#define SET_SP(value) (sp = (value), R[7] = sp)
#define SET_FP(value) (fp = (value), R[6] = fp)
#define RELOAD() (sp = R[7], fp = R[6])
#define COMPARE(a, b)                                                                                 \
  do {                                                                                                \
    uint32_t a_ = (a), b_ = (b);                                                                      \
    flags = (a_ == b_) | (static_cast<int32_t>(a_) < static_cast<int32_t>(b_)) << 1 | (a_ < b_) << 2; \
  } while (0)
#define SET_ZERO(z) flags = (flags & 6u) | ((z) ? 1u : 0u)
#define SAVE_FLAGS() ctx->zeroFlag = flags & 1, ctx->lessFlag = (flags >> 1) & 1, ctx->belowFlag = (flags >> 2) & 1

// The instructions, each with ip just past its opcode on entry and past the
// instruction on exit; k is its place in the slot's run.
#define B_NOP(k)
#define B_TRAP(k)                                                                                          \
  {                                                                                                        \
    int number = Load16(ip);                                                                               \
    ip += 2;                                                                                               \
    ctx->pc = NEXT_ADDRESS();                                                                              \
    SAVE_FLAGS();                                                                                          \
    AccessGuardTarget = nullptr; /* built-ins are host code and must never be unwound */                   \
    int endSlice = g_trapHook(number, ctx);                                                                \
    AccessGuardTarget = guard;                                                                             \
    if (endSlice != 0 || ctx->status != kRunning || StopFlag.load(std::memory_order_relaxed) != 0) return; \
    ip = mem + ctx->pc;                                                                                    \
    t_instruction = ip;                                                                                    \
    RELOAD();                                                                                              \
    flags = ctx->zeroFlag | ctx->lessFlag << 1 | ctx->belowFlag << 2;                                      \
  }
#define B_XCHG(k) \
  REGS(k);        \
  std::swap(R[l], R[h])
#define B_MOV(k) \
  REGS(k);       \
  R[l] = R[h]
#define B_LOADI(k) \
  REGS(k);         \
  R[l] = IMM()
#define B_LOADA B_LOADI
#define B_LDK B_LOADI
#define B_LDBU_A(k) \
  REGS(k);          \
  R[l] = *DATA(IMM())
#define B_LDBS_A(k) \
  REGS(k);          \
  R[l] = static_cast<uint32_t>(static_cast<int8_t>(*DATA(IMM())))
#define B_LDWU_A(k) \
  REGS(k);          \
  R[l] = Load16(DATA(IMM()))
#define B_LDWS_A(k) \
  REGS(k);          \
  R[l] = static_cast<uint32_t>(static_cast<int16_t>(Load16(DATA(IMM()))))
#define B_LD_A(k) \
  REGS(k);        \
  R[l] = Load32(DATA(IMM()))
#define B_LEA(k) \
  REGS(k);       \
  R[l] = fp + IMM()
#define B_LDBU_F(k) \
  REGS(k);          \
  R[l] = *DATA(fp + IMM())
#define B_LDBS_F(k) \
  REGS(k);          \
  R[l] = static_cast<uint32_t>(static_cast<int8_t>(*DATA(fp + IMM())))
#define B_LDWU_F(k) \
  REGS(k);          \
  R[l] = Load16(DATA(fp + IMM()))
#define B_LDWS_F(k) \
  REGS(k);          \
  R[l] = static_cast<uint32_t>(static_cast<int16_t>(Load16(DATA(fp + IMM()))))
#define B_LD_F(k) \
  REGS(k);        \
  R[l] = Load32(DATA(fp + IMM()))
#define B_LDBU_P(k) \
  REGS(k);          \
  R[l] = *DATA(R[h])
#define B_LDBS_P(k) \
  REGS(k);          \
  R[l] = static_cast<uint32_t>(static_cast<int8_t>(*DATA(R[h])))
#define B_LDWU_P(k) \
  REGS(k);          \
  R[l] = Load16(DATA(R[h]))
#define B_LDWS_P(k) \
  REGS(k);          \
  R[l] = static_cast<uint32_t>(static_cast<int16_t>(Load16(DATA(R[h]))))
#define B_LD_P(k) \
  REGS(k);        \
  R[l] = Load32(DATA(R[h]))
#define STORE(k, T, address)                   \
  {                                            \
    REGS(k);                                   \
    const uint32_t at_ = (address);            \
    Store<T>(DATA(at_), static_cast<T>(R[h])); \
    WATCH(at_, sizeof(T));                     \
  }
#define B_STB_A(k) STORE(k, uint8_t, IMM())
#define B_STW_A(k) STORE(k, uint16_t, IMM())
#define B_ST_A(k) STORE(k, uint32_t, IMM())
#define B_STB_F(k) STORE(k, uint8_t, fp + IMM())
#define B_STW_F(k) STORE(k, uint16_t, fp + IMM())
#define B_ST_F(k) STORE(k, uint32_t, fp + IMM())
#define B_STB_P(k) STORE(k, uint8_t, R[l])
#define B_STW_P(k) STORE(k, uint16_t, R[l])
#define B_ST_P(k) STORE(k, uint32_t, R[l])
#define PUSH_VALUE(value)          \
  {                                \
    const uint32_t value_ = value; \
    SET_SP(sp - 4);                \
    STACK_TEST();                  \
    Store32(AT(sp), value_);       \
  }
#define B_PUSH(k) \
  REGS(k);        \
  PUSH_VALUE(R[h])
#define B_PUSHI(k) PUSH_VALUE(IMM())
#define B_POP(k)  \
  REGS(k);        \
  SET_SP(sp + 4); \
  STACK_TEST();   \
  R[l] = Load32(AT(sp - 4))
// Saves r1..r6 below the return address and n bytes of locals below them;
// r6 then points at the saved r6.
#define B_ENTER(k)                                                      \
  {                                                                     \
    const uint32_t n_ = IMM();                                          \
    SET_SP(sp - (n_ + 24));                                             \
    STACK_TEST();                                                       \
    uint8_t *saved_ = AT(sp + n_);                                      \
    for (int i_ = 0; i_ < 6; i_++) Store32(saved_ + 4 * i_, R[1 + i_]); \
    SET_FP(sp + n_ + 20);                                               \
  }
// The outermost frame has nothing above it to return to: the program ends.
#define B_LEAVE(k)                                                      \
  {                                                                     \
    const uint32_t n_ = IMM();                                          \
    if (sp - stackBase + n_ + 24 >= stackSize) {                        \
      ctx->status = kEnded;                                             \
      goto out;                                                         \
    }                                                                   \
    const uint8_t *saved_ = AT(sp + n_);                                \
    for (int i_ = 0; i_ < 5; i_++) R[1 + i_] = Load32(saved_ + 4 * i_); \
    SET_FP(Load32(saved_ + 20));                                        \
    SET_SP(sp + n_ + 24);                                               \
  }
// A call whose target starts with enter builds the frame in the same
// dispatch, read from the target's bytes as they are now.
#define CALL_TO(target)                                         \
  {                                                             \
    PUSH_VALUE(NEXT_ADDRESS());                                 \
    ip = AT(target);                                            \
    t_instruction = ip; /* a wild target faults at its fetch */ \
    if (*ip == OP_ENTER && budget >= 2) {                       \
      ip++;                                                     \
      budget--;                                                 \
      B_ENTER(0);                                               \
    }                                                           \
  }
#define B_CALL(k)                \
  {                              \
    const uint32_t imm_ = IMM(); \
    CALL_TO(imm_);               \
  }
#define B_CALLR(k)                 \
  REGS(k);                         \
  if (R[h] == 0) RAISE(kNullCall); \
  CALL_TO(R[h])
#define B_RET(k)                                                                       \
  {                                                                                    \
    SET_SP(sp + 4);                                                                    \
    STACK_TEST();                                                                      \
    const uint32_t target_ = Load32(AT(sp - 4));                                       \
    ip = AT(target_);                                                                  \
    t_instruction = ip;           /* so does a smashed return address */               \
    if (target_ == 0xFFFFFFFFu) { /* the return address a script thread starts with */ \
      ctx->status = kEnded;                                                            \
      goto out;                                                                        \
    }                                                                                  \
  }
#define B_PREOP(k)                           \
  {                                          \
    REGS(k);                                 \
    const uint32_t n_ = IMM(), at_ = R[h];   \
    uint8_t *p_ = DATA(at_);                 \
    const uint32_t value_ = Load32(p_) + n_; \
    Store32(p_, value_);                     \
    R[l] = value_;                           \
    WATCH(at_, 4);                           \
  }
#define B_POSTOP(k)                        \
  {                                        \
    REGS(k);                               \
    const uint32_t n_ = IMM(), at_ = R[h]; \
    uint8_t *p_ = DATA(at_);               \
    const uint32_t value_ = Load32(p_);    \
    Store32(p_, value_ + n_);              \
    R[l] = value_;                         \
    WATCH(at_, 4);                         \
  }
// Adds delta to the byte or word at [rH]; rL gets the new (pre) or old (post)
// value, zero-extended.
#define STEP(k, T, delta, pre)                     \
  {                                                \
    REGS(k);                                       \
    const uint32_t at_ = R[h];                     \
    uint8_t *p_ = DATA(at_);                       \
    const T old_ = Load<T>(p_);                    \
    const T new_ = static_cast<T>(old_ + (delta)); \
    Store<T>(p_, new_);                            \
    R[l] = (pre) ? new_ : old_;                    \
    WATCH(at_, sizeof(T));                         \
  }
#define B_PREINCB(k) STEP(k, uint8_t, 1, true)
#define B_POSTINCB(k) STEP(k, uint8_t, 1, false)
#define B_PREDECB(k) STEP(k, uint8_t, -1, true)
#define B_POSTDECB(k) STEP(k, uint8_t, -1, false)
#define B_PREINCW(k) STEP(k, uint16_t, 1, true)
#define B_POSTINCW(k) STEP(k, uint16_t, 1, false)
#define B_PREDECW(k) STEP(k, uint16_t, -1, true)
#define B_POSTDECW(k) STEP(k, uint16_t, -1, false)
#define B_ZEROB_A(k) SET_ZERO(*DATA(IMM()) == 0)
#define B_ZEROW_A(k) SET_ZERO(Load16(DATA(IMM())) == 0)
#define B_ZERO_A(k) SET_ZERO(Load32(DATA(IMM())) == 0)
#define B_ZEROB_F(k) SET_ZERO(*DATA(fp + IMM()) == 0)
#define B_ZEROW_F(k) SET_ZERO(Load16(DATA(fp + IMM())) == 0)
#define B_ZERO_F(k) SET_ZERO(Load32(DATA(fp + IMM())) == 0)
#define B_CMP(k) \
  REGS(k);       \
  COMPARE(R[l], R[h])
#define B_CMPI(k) \
  REGS(k);        \
  COMPARE(R[l], IMM())
#define B_SET(k) \
  REGS(k);       \
  R[l] = R[h] == 0
#define B_ADD(k) \
  REGS(k);       \
  R[l] += R[h]
#define B_ADDI(k) \
  REGS(k);        \
  R[l] += IMM()
#define B_ADDSP(k) \
  ip++;            \
  SET_SP(sp + IMM())
#define B_SUB(k)       \
  REGS(k);             \
  COMPARE(R[l], R[h]); \
  R[l] -= R[h]
#define B_SUBI(k)              \
  {                            \
    REGS(k);                   \
    const uint32_t n_ = IMM(); \
    COMPARE(R[l], n_);         \
    R[l] -= n_;                \
  }
#define B_MUL(k) \
  REGS(k);       \
  R[l] *= R[h]
#define B_DIV(k)                       \
  REGS(k);                             \
  if (R[h] == 0) RAISE(kDivideByZero); \
  R[l] = Quotient(R[l], R[h])
#define B_MOD(k)                       \
  REGS(k);                             \
  if (R[h] == 0) RAISE(kDivideByZero); \
  R[l] = Remainder(R[l], R[h])
#define B_SHL(k) \
  REGS(k);       \
  R[l] <<= R[h] & 31
#define B_SHR(k) \
  REGS(k);       \
  R[l] >>= R[h] & 31
#define B_SAR(k) \
  REGS(k);       \
  R[l] = static_cast<uint32_t>(static_cast<int32_t>(R[l]) >> (R[h] & 31))
#define B_NEG(k) \
  REGS(k);       \
  R[l] = 0u - R[h]
#define B_NOT(k) \
  REGS(k);       \
  R[l] = ~R[h]
#define B_AND(k) \
  REGS(k);       \
  R[l] &= R[h]
#define B_OR(k) \
  REGS(k);      \
  R[l] |= R[h]
#define B_XOR(k) \
  REGS(k);       \
  R[l] ^= R[h]
// Each way dispatches on its own: a branch the processor predicts, where a
// conditional move would make the next fetch wait for the flags.
#define B_JCC(k)                           \
  {                                        \
    const uint32_t target_ = IMM();        \
    if ((slot >> (8 * (k) + flags)) & 1) { \
      ip = AT(target_);                    \
      NEXT();                              \
    }                                      \
    NEXT();                                \
  }
#define B_JMP B_JCC
#define B_JE B_JCC
#define B_JNE B_JCC
#define B_JG B_JCC
#define B_JGE B_JCC
#define B_JL B_JCC
#define B_JLE B_JCC
#define B_JA B_JCC
#define B_JAE B_JCC
#define B_JB B_JCC
#define B_JBE B_JCC
#define B_FTOI(k) \
  REGS(k);        \
  R[l] = FloatToInt(F(R[h]))
#define B_ITOF(k) \
  REGS(k);        \
  R[l] = Bits(static_cast<float>(static_cast<int32_t>(R[h])))
#define B_FADD(k) \
  REGS(k);        \
  R[l] = Bits(F(R[l]) + F(R[h]))
#define B_FSUB(k)                                                                   \
  {                                                                                 \
    REGS(k);                                                                        \
    const float a_ = F(R[l]), b_ = F(R[h]);                                         \
    flags = (a_ == b_) | (a_ < b_) << 1; /* every comparison with a NaN is false */ \
    R[l] = Bits(a_ - b_);                                                           \
  }
#define B_FMUL(k) \
  REGS(k);        \
  R[l] = Bits(F(R[l]) * F(R[h]))
#define B_FDIV(k) \
  REGS(k);        \
  R[l] = Bits(F(R[l]) / F(R[h]))
#define B_FMOD(k) \
  REGS(k);        \
  R[l] = Bits(std::fmod(F(R[l]), F(R[h])))
#define B_FNEG(k) \
  REGS(k);        \
  R[l] = Bits(-F(R[h]))

  t_instruction = ip;  // until a data access notes its own
  NEXT();

op_decode:
  t_instruction = ip - 1;
  slot = Decode(mem, static_cast<uint32_t>(ip - 1 - mem));
  goto *kinds[slot & 0xFF];

  // Labels followed by blocks would be respaced.
  // clang-format off
#define TAMRIS_SINGLE_CASE(name, mnemonic, form, syntax, tabs) \
op_##name: {                                                    \
  B_##name(1);                                                  \
  NEXT();                                                       \
}
  TAMRIS_OPCODES(TAMRIS_SINGLE_CASE)
#undef TAMRIS_SINGLE_CASE
#define TAMRIS_FRAME_CASE(name, mnemonic, form, syntax, tabs) \
frame_##name: {                                                \
  B_##name(1);                                                 \
  RELOAD();                                                    \
  NEXT();                                                      \
}
  TAMRIS_OPCODES(TAMRIS_FRAME_CASE)
#undef TAMRIS_FRAME_CASE
op_frame:
  goto *frameCases[ip[-1]];
op_ADDSP:
  B_ADDSP(1);
  NEXT();
op_LDK:
  B_LDK(1);
  NEXT();

// A run needs budget for all of it; otherwise its first instruction runs
// alone and the next slice goes on from the second.
#define TAMRIS_PAIR_CASE(a, b) \
fused_##a##_##b: {             \
  if (budget < 2) goto op_##a; \
  B_##a(1);                    \
  budget--;                    \
  ip++;                        \
  B_##b(2);                    \
  NEXT();                      \
}
#define TAMRIS_TRIPLE_CASE(a, b, c) \
fused_##a##_##b##_##c: {            \
  if (budget < 3) goto op_##a;      \
  B_##a(1);                         \
  budget--;                         \
  ip++;                             \
  B_##b(2);                         \
  budget--;                         \
  ip++;                             \
  B_##c(3);                         \
  NEXT();                           \
}
  TAMRIS_FUSED_PAIRS(TAMRIS_PAIR_CASE)
  TAMRIS_FUSED_TRIPLES(TAMRIS_TRIPLE_CASE)
#undef TAMRIS_TRIPLE_CASE
#undef TAMRIS_PAIR_CASE

// Chains pass their values along in host registers: the decoder took them
// only where that gives what running them one by one gives. run is the
// run's first byte; the k-th later register the slot holds is FIELD(k).
#define FIELD(k) ((slot >> (16 + 3 * (k))) & 7)
#define RUN_BYTE(offset) (run + (offset))
#define FRAME_WORD(offset) (t_instruction = RUN_BYTE(offset), Load32(AT(fp + Load32(RUN_BYTE(offset) + 2))))
// A chain of count instructions needs budget for all of them; otherwise its
// first instruction runs alone.
#define CHAIN(count, first)                                \
  if (budget < (count)) goto op_##first;                   \
  const uint8_t *const run = ip - 1;                       \
  REGS(1)
// The jump that ends a chain, at offset; its mask is the slot's top byte.
#define CLOSING_JUMP(offset)                               \
  {                                                        \
    const uint32_t target_ = Load32(RUN_BYTE(offset) + 1); \
    ip = RUN_BYTE(offset) + 5;                             \
    if ((slot >> (24 + flags)) & 1) {                      \
      ip = AT(target_);                                    \
      NEXT();                                              \
    }                                                      \
    NEXT();                                                \
  }
chain_index2d: {
  CHAIN(6, LDK);
  const uint32_t size = Load32(RUN_BYTE(2)), n = Load32(RUN_BYTE(14));
  const uint32_t x = FRAME_WORD(6), y = FRAME_WORD(18);
  R[l] = size;
  R[FIELD(0)] = x;
  R[FIELD(1)] = n;
  R[FIELD(2)] = y * n + x;
  budget -= 5;
  ip = RUN_BYTE(28);
  NEXT();
}
// The same, read as an element of an array.
chain_element2d: {
  CHAIN(10, LDK);
  const uint32_t size = Load32(RUN_BYTE(2)), n = Load32(RUN_BYTE(14));
  const uint32_t x = FRAME_WORD(6), y = FRAME_WORD(18);
  const uint32_t offset = (y * n + x) * size;
  R[l] = size;
  R[FIELD(0)] = x;
  R[FIELD(1)] = n;
  R[FIELD(2)] = offset;
  t_instruction = RUN_BYTE(38);
  R[FIELD(3)] = Load32(AT(Load32(RUN_BYTE(32)) + offset));  // last: it may be one of the first three
  budget -= 9;
  ip = RUN_BYTE(40);
  NEXT();
}
chain_element: {
  CHAIN(4, MUL);
  const uint32_t index = R[l] * R[h];
  R[l] = index;
  t_instruction = RUN_BYTE(10);
  R[FIELD(0)] = Load32(AT(Load32(RUN_BYTE(4)) + index));
  budget -= 3;
  ip = RUN_BYTE(12);
  NEXT();
}
chain_accumulate: {
  CHAIN(4, MUL);
  const uint32_t product = R[l] * R[h];
  R[l] = product;
  const uint32_t sum = FRAME_WORD(2) + product;
  R[FIELD(0)] = sum;
  const uint32_t at = fp + Load32(RUN_BYTE(12));
  t_instruction = RUN_BYTE(10);
  Store32(AT(at), sum);
  budget -= 3;
  ip = RUN_BYTE(16);
  WATCH(at, 4);
  NEXT();
}
// A local stepped in place before the loop's jump.
chain_step: {
  CHAIN(3, LEA);
  const uint32_t at = fp + Load32(RUN_BYTE(2));
  t_instruction = RUN_BYTE(6);
  uint8_t *const p = AT(at);
  const uint32_t old = Load32(p);
  Store32(p, old + Load32(RUN_BYTE(8)));
  R[l] = at;
  R[FIELD(0)] = old;
  budget--;
  ip = RUN_BYTE(12);
  WATCH(at, 4);
  budget--;
  CLOSING_JUMP(12);
}
// A local loaded and compared with a constant before a jump.
chain_test: {
  CHAIN(3, LD_F);
  const uint32_t value = FRAME_WORD(0);
  R[l] = value;
  COMPARE(value, Load32(RUN_BYTE(8)));
  budget -= 2;
  CLOSING_JUMP(12);
}
// A member read or written through a pointer in a local.
chain_field: {
  CHAIN(4, LDK);
  const uint32_t offset = Load32(RUN_BYTE(2));
  const uint32_t address = FRAME_WORD(6) + offset;
  R[l] = offset;
  t_instruction = RUN_BYTE(14);
  R[FIELD(0)] = Load32(AT(address));
  budget -= 3;
  ip = RUN_BYTE(16);
  NEXT();
}
chain_field_store: {
  CHAIN(4, LDK);
  const uint32_t offset = Load32(RUN_BYTE(2));
  const uint32_t address = FRAME_WORD(6) + offset;
  R[l] = offset;
  R[FIELD(0)] = address;
  t_instruction = RUN_BYTE(14);
  Store32(AT(address), R[FIELD(1)]);  // read after the writes, as it would be
  budget -= 3;
  ip = RUN_BYTE(16);
  WATCH(address, 4);
  NEXT();
}
#undef CLOSING_JUMP
#undef CHAIN
#undef FRAME_WORD
#undef RUN_BYTE
#undef FIELD

resync:
  RELOAD();
  NEXT();
op_bad_register:
  ip++;
op_bad_opcode:
  error = kInvalidCode;
fail:
  ctx->pc = NEXT_ADDRESS();
  SAVE_FLAGS();
  RaiseRuntimeError(ctx, error, ctx->pc - 1);  // the last byte the failing instruction read
  return;
out:
  ctx->pc = NEXT_ADDRESS();
  SAVE_FLAGS();
  if (budget == 0 && ctx->status == kRunning && another != nullptr && another(state) &&
      StopFlag.load(std::memory_order_relaxed) == 0) {
    budget = 256;
    NEXT();
  }
  // clang-format on
}

}  // namespace

void SetTrapHook(TrapHook hook) { g_trapHook = hook != nullptr ? hook : DefaultTrapHook; }

int RunSlice(VmContext *context, NextSlice another, void *state) {
  if (StopFlag.load(std::memory_order_relaxed) != 0) return 1;
  sigjmp_buf guard;
  if (sigsetjmp(guard, 0) != 0) {
    AccessGuardTarget = nullptr;
    RaiseRuntimeError(context, kAccessViolation, static_cast<uint32_t>(t_instruction - ArenaBase));
    return 1;
  }
  AccessGuardTarget = &guard;
  ExecuteSlice(context, &guard, another, state);
  AccessGuardTarget = nullptr;
  return 1;
}

void RaiseRuntimeError(VmContext *context, RuntimeError error, uint32_t instruction) {
  ErrorBoxAt(1, DescribeFault(instruction, context->threadNumber), "%s", kRuntimeErrorMessages[error]);
  ScriptErrors++;
  context->status = kFailed;
  StopFlag.store(1);
}
