// The register machine's interpreter.
//
// ExecuteSlice is one loop that fetches an opcode byte and jumps through a
// 256-entry label table (computed goto); each case is a few lines reading its
// operands in place. The program counter and the flags live in locals while
// the slice runs and are written back on every way out; registers stay in the
// context, where built-ins read their arguments. Errors and traps leave the
// loop through out-of-line calls.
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
#include <utility>

#include "platform/error_box.h"
#include "vm/access_guard.h"
#include "vm/arena.h"
#include "vm/code_locations.h"
#include "vm/opcodes.h"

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

[[gnu::noinline]] void ExecuteSlice(VmContext *ctx, sigjmp_buf *guard) {
  if (ctx->status != kRunning) return;

  uint8_t *const mem = ArenaBase;
  uint32_t *const R = ctx->r;
  const uint32_t stackBase = ctx->stackBase;
  const uint32_t stackSize = static_cast<uint32_t>(ctx->stackSize);
  const uint8_t *ip = mem + ctx->pc;
  bool Z = ctx->zeroFlag, L = ctx->lessFlag, B = ctx->belowFlag;
  int budget = 256;
  unsigned l = 0, h = 0;  // register fields of the current instruction
  RuntimeError error;

#define X(name, mnemonic, form, syntax, tabs) &&op_##name,
#define BAD4 &&op_invalid, &&op_invalid, &&op_invalid, &&op_invalid,
#define BAD16 BAD4 BAD4 BAD4 BAD4
  static void *const dispatch[256] = {TAMRIS_OPCODES(X)
                                          BAD16 BAD16 BAD16 BAD16 BAD16 BAD16 BAD16 BAD16 BAD16 BAD16 BAD4};
#undef BAD16
#undef BAD4
#undef X
  static_assert(sizeof(dispatch) / sizeof(dispatch[0]) == 256);

#define NEXT()                   \
  do {                           \
    if (__builtin_expect(--budget == 0, 0)) goto out; \
    goto *dispatch[*ip++];       \
  } while (0)
#define REGS()                            \
  do {                                    \
    uint8_t b_ = *ip++;                   \
    if (__builtin_expect(b_ & 0x88, 0)) goto invalid_register; \
    l = b_ & 7;                           \
    h = b_ >> 4;                          \
  } while (0)
#define IMM() (ip += 4, Load32(ip - 4))
#define AT(address) (mem + static_cast<uint32_t>(address))
// A data access, which may fault: the instruction is noted first (ip - 1 is
// one of its bytes) so that the access guard's error can say where it was.
// Stack accesses are inside the stack block after the stack test and need
// no note.
#define DATA(address) (t_instruction = ip - 1, AT(address))
#define NEXT_ADDRESS() static_cast<uint32_t>(ip - mem)
#define RAISE(e) \
  do {           \
    error = (e); \
    goto fail;   \
  } while (0)
// After r7 has moved it must still point into the stack block.
#define STACK_TEST() \
  if (R[7] - stackBase >= stackSize) RAISE(kStackOverflow)
#define COMPARE(a, b)                                        \
  do {                                                       \
    uint32_t a_ = (a), b_ = (b);                             \
    Z = a_ == b_;                                            \
    L = static_cast<int32_t>(a_) < static_cast<int32_t>(b_); \
    B = a_ < b_;                                             \
  } while (0)
// Adds delta to the byte or word at [rH]; rL gets the new (pre) or old (post)
// value, zero-extended.
#define STEP(T, delta, pre)                  \
  do {                                       \
    REGS();                                  \
    uint8_t *p_ = DATA(R[h]);                \
    T old_ = Load<T>(p_);                    \
    T new_ = static_cast<T>(old_ + (delta)); \
    Store<T>(p_, new_);                      \
    R[l] = (pre) ? new_ : old_;              \
    NEXT();                                  \
  } while (0)
#define JUMP_IF(condition)           \
  do {                               \
    uint32_t target_ = IMM();        \
    if (condition) ip = AT(target_); \
    NEXT();                          \
  } while (0)

  // Labels followed by blocks would be respaced.
  // clang-format off
  t_instruction = ip;  // until a data access notes its own
  NEXT();

op_NOP:
  NEXT();
op_TRAP: {
  int number = Load16(ip);
  ip += 2;
  ctx->pc = NEXT_ADDRESS();
  ctx->zeroFlag = Z, ctx->lessFlag = L, ctx->belowFlag = B;
  AccessGuardTarget = nullptr;  // built-ins are host code and must never be unwound
  int endSlice = g_trapHook(number, ctx);
  AccessGuardTarget = guard;
  if (endSlice != 0 || ctx->status != kRunning || StopFlag.load(std::memory_order_relaxed) != 0) return;
  ip = mem + ctx->pc;
  t_instruction = ip;
  Z = ctx->zeroFlag, L = ctx->lessFlag, B = ctx->belowFlag;
  NEXT();
}
op_XCHG:
  REGS();
  std::swap(R[l], R[h]);
  NEXT();
op_MOV:
  REGS();
  R[l] = R[h];
  NEXT();
op_LOADI:
op_LOADA:
  REGS();
  R[l] = IMM();
  NEXT();
op_LDBU_A:
  REGS();
  R[l] = *DATA(IMM());
  NEXT();
op_LDBS_A:
  REGS();
  R[l] = static_cast<uint32_t>(static_cast<int8_t>(*DATA(IMM())));
  NEXT();
op_LDWU_A:
  REGS();
  R[l] = Load16(DATA(IMM()));
  NEXT();
op_LDWS_A:
  REGS();
  R[l] = static_cast<uint32_t>(static_cast<int16_t>(Load16(DATA(IMM()))));
  NEXT();
op_LD_A:
  REGS();
  R[l] = Load32(DATA(IMM()));
  NEXT();
op_LEA:
  REGS();
  R[l] = R[6] + IMM();
  NEXT();
op_LDBU_F:
  REGS();
  R[l] = *DATA(R[6] + IMM());
  NEXT();
op_LDBS_F:
  REGS();
  R[l] = static_cast<uint32_t>(static_cast<int8_t>(*DATA(R[6] + IMM())));
  NEXT();
op_LDWU_F:
  REGS();
  R[l] = Load16(DATA(R[6] + IMM()));
  NEXT();
op_LDWS_F:
  REGS();
  R[l] = static_cast<uint32_t>(static_cast<int16_t>(Load16(DATA(R[6] + IMM()))));
  NEXT();
op_LD_F:
  REGS();
  R[l] = Load32(DATA(R[6] + IMM()));
  NEXT();
op_LDBU_P:
  REGS();
  R[l] = *DATA(R[h]);
  NEXT();
op_LDBS_P:
  REGS();
  R[l] = static_cast<uint32_t>(static_cast<int8_t>(*DATA(R[h])));
  NEXT();
op_LDWU_P:
  REGS();
  R[l] = Load16(DATA(R[h]));
  NEXT();
op_LDWS_P:
  REGS();
  R[l] = static_cast<uint32_t>(static_cast<int16_t>(Load16(DATA(R[h]))));
  NEXT();
op_LD_P:
  REGS();
  R[l] = Load32(DATA(R[h]));
  NEXT();
op_STB_A:
  REGS();
  *DATA(IMM()) = static_cast<uint8_t>(R[h]);
  NEXT();
op_STW_A:
  REGS();
  Store16(DATA(IMM()), static_cast<uint16_t>(R[h]));
  NEXT();
op_ST_A:
  REGS();
  Store32(DATA(IMM()), R[h]);
  NEXT();
op_STB_F:
  REGS();
  *DATA(R[6] + IMM()) = static_cast<uint8_t>(R[h]);
  NEXT();
op_STW_F:
  REGS();
  Store16(DATA(R[6] + IMM()), static_cast<uint16_t>(R[h]));
  NEXT();
op_ST_F:
  REGS();
  Store32(DATA(R[6] + IMM()), R[h]);
  NEXT();
op_STB_P:
  REGS();
  *DATA(R[l]) = static_cast<uint8_t>(R[h]);
  NEXT();
op_STW_P:
  REGS();
  Store16(DATA(R[l]), static_cast<uint16_t>(R[h]));
  NEXT();
op_ST_P:
  REGS();
  Store32(DATA(R[l]), R[h]);
  NEXT();
op_PUSH:
  REGS();
  R[7] -= 4;
  STACK_TEST();
  Store32(AT(R[7]), R[h]);
  NEXT();
op_PUSHI: {
  uint32_t value = IMM();
  R[7] -= 4;
  STACK_TEST();
  Store32(AT(R[7]), value);
  NEXT();
}
op_POP:
  REGS();
  R[7] += 4;
  STACK_TEST();
  R[l] = Load32(AT(R[7] - 4));
  NEXT();
op_ENTER: {
  // Saves r1..r6 below the return address and n bytes of locals below them;
  // r6 then points at the saved r6.
  uint32_t n = IMM();
  R[7] -= n + 24;
  STACK_TEST();
  uint8_t *saved = AT(R[7] + n);
  for (int i = 0; i < 6; i++) Store32(saved + 4 * i, R[1 + i]);
  R[6] = R[7] + n + 20;
  NEXT();
}
op_LEAVE: {
  // The outermost frame has nothing above it to return to: the program ends.
  uint32_t n = IMM();
  if (R[7] - stackBase + n + 24 >= stackSize) {
    ctx->status = kEnded;
    goto out;
  }
  R[7] += n;
  const uint8_t *saved = AT(R[7]);
  for (int i = 0; i < 6; i++) R[1 + i] = Load32(saved + 4 * i);
  R[7] += 24;
  NEXT();
}
op_CALL: {
  uint32_t target = IMM();
  R[7] -= 4;
  STACK_TEST();
  Store32(AT(R[7]), NEXT_ADDRESS());
  ip = AT(target);
  NEXT();
}
op_CALLR:
  REGS();
  if (R[h] == 0) RAISE(kNullCall);
  R[7] -= 4;
  STACK_TEST();
  Store32(AT(R[7]), NEXT_ADDRESS());
  ip = AT(R[h]);
  t_instruction = ip;  // a wild target faults at its fetch
  NEXT();
op_RET: {
  R[7] += 4;
  STACK_TEST();
  uint32_t target = Load32(AT(R[7] - 4));
  ip = AT(target);
  t_instruction = ip;  // so does a smashed return address
  if (target == 0xFFFFFFFFu) {  // the return address a script thread starts with
    ctx->status = kEnded;
    goto out;
  }
  NEXT();
}
op_PREOP: {
  REGS();
  uint32_t n = IMM();
  uint8_t *p = DATA(R[h]);
  uint32_t value = Load32(p) + n;
  Store32(p, value);
  R[l] = value;
  NEXT();
}
op_POSTOP: {
  REGS();
  uint32_t n = IMM();
  uint8_t *p = DATA(R[h]);
  uint32_t value = Load32(p);
  Store32(p, value + n);
  R[l] = value;
  NEXT();
}
op_PREINCB:
  STEP(uint8_t, 1, true);
op_POSTINCB:
  STEP(uint8_t, 1, false);
op_PREDECB:
  STEP(uint8_t, -1, true);
op_POSTDECB:
  STEP(uint8_t, -1, false);
op_PREINCW:
  STEP(uint16_t, 1, true);
op_POSTINCW:
  STEP(uint16_t, 1, false);
op_PREDECW:
  STEP(uint16_t, -1, true);
op_POSTDECW:
  STEP(uint16_t, -1, false);
op_ZEROB_A:
  Z = *DATA(IMM()) == 0;
  NEXT();
op_ZEROW_A:
  Z = Load16(DATA(IMM())) == 0;
  NEXT();
op_ZERO_A:
  Z = Load32(DATA(IMM())) == 0;
  NEXT();
op_ZEROB_F:
  Z = *DATA(R[6] + IMM()) == 0;
  NEXT();
op_ZEROW_F:
  Z = Load16(DATA(R[6] + IMM())) == 0;
  NEXT();
op_ZERO_F:
  Z = Load32(DATA(R[6] + IMM())) == 0;
  NEXT();
op_CMP:
  REGS();
  COMPARE(R[l], R[h]);
  NEXT();
op_CMPI:
  REGS();
  COMPARE(R[l], IMM());
  NEXT();
op_SET:
  REGS();
  R[l] = R[h] == 0;
  NEXT();
op_ADD:
  REGS();
  R[l] += R[h];
  NEXT();
op_ADDI:
  REGS();
  R[l] += IMM();
  NEXT();
op_SUB:
  REGS();
  COMPARE(R[l], R[h]);
  R[l] -= R[h];
  NEXT();
op_SUBI: {
  REGS();
  uint32_t n = IMM();
  COMPARE(R[l], n);
  R[l] -= n;
  NEXT();
}
op_MUL:
  REGS();
  R[l] *= R[h];
  NEXT();
op_DIV:
  REGS();
  if (R[h] == 0) RAISE(kDivideByZero);
  R[l] = Quotient(R[l], R[h]);
  NEXT();
op_MOD:
  REGS();
  if (R[h] == 0) RAISE(kDivideByZero);
  R[l] = Remainder(R[l], R[h]);
  NEXT();
op_SHL:
  REGS();
  R[l] <<= R[h] & 31;
  NEXT();
op_SHR:
  REGS();
  R[l] >>= R[h] & 31;
  NEXT();
op_SAR:
  REGS();
  R[l] = static_cast<uint32_t>(static_cast<int32_t>(R[l]) >> (R[h] & 31));
  NEXT();
op_NEG:
  REGS();
  R[l] = 0u - R[h];
  NEXT();
op_NOT:
  REGS();
  R[l] = ~R[h];
  NEXT();
op_AND:
  REGS();
  R[l] &= R[h];
  NEXT();
op_OR:
  REGS();
  R[l] |= R[h];
  NEXT();
op_XOR:
  REGS();
  R[l] ^= R[h];
  NEXT();
op_JMP:
  JUMP_IF(true);
op_JE:
  JUMP_IF(Z);
op_JNE:
  JUMP_IF(!Z);
op_JG:
  JUMP_IF(!L && !Z);
op_JGE:
  JUMP_IF(!L || Z);
op_JL:
  JUMP_IF(L && !Z);
op_JLE:
  JUMP_IF(L || Z);
op_JA:
  JUMP_IF(!B && !Z);
op_JAE:
  JUMP_IF(!B || Z);
op_JB:
  JUMP_IF(B && !Z);
op_JBE:
  JUMP_IF(B || Z);
op_FTOI:
  REGS();
  R[l] = FloatToInt(F(R[h]));
  NEXT();
op_ITOF:
  REGS();
  R[l] = Bits(static_cast<float>(static_cast<int32_t>(R[h])));
  NEXT();
op_FADD:
  REGS();
  R[l] = Bits(F(R[l]) + F(R[h]));
  NEXT();
op_FSUB: {
  REGS();
  float a = F(R[l]), b = F(R[h]);
  Z = a == b;  // every comparison with a NaN is false
  L = a < b;
  B = false;
  R[l] = Bits(a - b);
  NEXT();
}
op_FMUL:
  REGS();
  R[l] = Bits(F(R[l]) * F(R[h]));
  NEXT();
op_FDIV:
  REGS();
  R[l] = Bits(F(R[l]) / F(R[h]));
  NEXT();
op_FMOD:
  REGS();
  R[l] = Bits(std::fmod(F(R[l]), F(R[h])));
  NEXT();
op_FNEG:
  REGS();
  R[l] = Bits(-F(R[h]));
  NEXT();

op_invalid:
invalid_register:
  error = kInvalidCode;
fail:
  ctx->pc = NEXT_ADDRESS();
  ctx->zeroFlag = Z, ctx->lessFlag = L, ctx->belowFlag = B;
  RaiseRuntimeError(ctx, error, ctx->pc - 1);  // the last byte the failing instruction read
  return;
out:
  ctx->pc = NEXT_ADDRESS();
  ctx->zeroFlag = Z, ctx->lessFlag = L, ctx->belowFlag = B;
  // clang-format on

#undef JUMP_IF
#undef STEP
#undef COMPARE
#undef STACK_TEST
#undef RAISE
#undef NEXT_ADDRESS
#undef DATA
#undef AT
#undef IMM
#undef REGS
#undef NEXT
}

}  // namespace

void SetTrapHook(TrapHook hook) { g_trapHook = hook != nullptr ? hook : DefaultTrapHook; }

int RunSlice(VmContext *context) {
  if (StopFlag.load(std::memory_order_relaxed) != 0) return 1;
  sigjmp_buf guard;
  if (sigsetjmp(guard, 0) != 0) {
    AccessGuardTarget = nullptr;
    RaiseRuntimeError(context, kAccessViolation, static_cast<uint32_t>(t_instruction - ArenaBase));
    return 1;
  }
  AccessGuardTarget = &guard;
  ExecuteSlice(context, &guard);
  AccessGuardTarget = nullptr;
  return 1;
}

void RaiseRuntimeError(VmContext *context, RuntimeError error, uint32_t instruction) {
  ErrorBoxAt(1, DescribeFault(instruction, context->threadNumber), "%s", kRuntimeErrorMessages[error]);
  ScriptErrors++;
  context->status = kFailed;
  StopFlag.store(1);
}
