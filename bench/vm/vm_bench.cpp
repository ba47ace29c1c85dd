// Interpreter speed against Lua 5.4 running the same work in the same process.
//
// Two programs: a tight arithmetic loop (millions of machine instructions per
// second), and a recursive fib as the compiler emits it (nanoseconds per call). Runs alternate between the two sides, each
// figure is the best of its runs, and the ratio is our time over Lua's: below
// 1 means faster than Lua.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <lua.hpp>
#include <string>

#include "assembler.h"
#include "vm/interpreter.h"

namespace {

constexpr int kRuns = 5;
constexpr uint32_t kLoopIterations = 50'000'000;
constexpr int kLoopInstructions = 8;  // per iteration
constexpr int kFibArgument = 30;

// s = s + i * 3; s = s ^ i; for i from n down to 1
const char kLoopSource[] = R"(
        movl r1, $%lld
        movl r0, $0
  loop: movl r2, r1
        movl r3, $3
        mul  r2, r3
        add  r0, r2
        xor  r0, r1
        sub  r1, $1
        cmp  r1, $0
        jne  loop
        leave 0
)";

const char kFibSource[] = R"(
        push $%lld
        call fib
        add  r7, $4
        leave 0
  fib:  enter 0
        movl r0, 8(r6)
        cmp  r0, $2
        jge  more
        movl r0, 8(r6)
        jmp  done
  more: movl r0, $2
        movl r2, 8(r6)
        sub  r2, r0
        push r2
        xchg r2, r0
        call fib
        add  r7, $4
        movl r1, $1
        movl r3, 8(r6)
        sub  r3, r1
        push r3
        xchg r3, r0
        call fib
        add  r7, $4
        add  r0, r3
  done: leave 0
        ret
)";

const char kLuaSource[] = R"(
  function loop(n)
    local s, i = 0, n
    while i ~= 0 do
      s = s + i * 3
      s = s ~ i
      i = i - 1
    end
    return s
  end
  local function fib(n)
    if n < 2 then return n end
    return fib(n - 1) + fib(n - 2)
  end
  _G.fib = fib
)";

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One run of the assembled program; r0 is its result.
double RunMachine(const std::string &source, uint32_t *result) {
  VmContext *context = AssembleContext(source, 1 << 20);
  if (context == nullptr) std::exit(1);
  auto start = std::chrono::steady_clock::now();
  while (context->status == kRunning) RunSlice(context);
  double seconds = Seconds(std::chrono::steady_clock::now() - start);
  if (context->status != kEnded) std::exit(1);
  *result = context->r[0];
  DestroyContext(context);
  return seconds;
}

double RunLua(lua_State *L, const char *function, lua_Integer argument, lua_Integer *result) {
  lua_getglobal(L, function);
  lua_pushinteger(L, argument);
  auto start = std::chrono::steady_clock::now();
  if (lua_pcall(L, 1, 1, 0) != LUA_OK) std::exit(1);
  double seconds = Seconds(std::chrono::steady_clock::now() - start);
  *result = lua_tointeger(L, -1);
  lua_pop(L, 1);
  return seconds;
}

// Best times of kRuns alternating runs, so that both sides see the same
// machine (frequency, other load); exits when the results disagree.
void Compare(lua_State *L, const std::string &source, const char *function, lua_Integer argument, double *machine,
             double *lua) {
  *machine = *lua = 1e30;
  for (int run = 0; run < kRuns; run++) {
    uint32_t ours;
    lua_Integer theirs;
    *machine = std::min(*machine, RunMachine(source, &ours));
    *lua = std::min(*lua, RunLua(L, function, argument, &theirs));
    if (ours != static_cast<uint32_t>(theirs)) std::exit(1);
  }
}

std::string Format(const char *pattern, long long value) {
  char text[1024];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

uint64_t FibCalls(int n) { return n < 2 ? 1 : 1 + FibCalls(n - 1) + FibCalls(n - 2); }

}  // namespace

int main() {
  lua_State *L = luaL_newstate();
  luaL_openlibs(L);
  if (luaL_dostring(L, kLuaSource) != LUA_OK) return 1;

  double machine, lua;
  Compare(L, Format(kLoopSource, kLoopIterations), "loop", kLoopIterations, &machine, &lua);
  double instructions = double(kLoopIterations) * kLoopInstructions;
  std::printf("arithmetic loop, %u iterations of %d instructions\n", kLoopIterations, kLoopInstructions);
  std::printf("  tamris  %8.1f M instructions/s  %6.2f ns/iteration\n", instructions / machine / 1e6,
              machine / kLoopIterations * 1e9);
  std::printf("  lua 5.4                         %6.2f ns/iteration\n", lua / kLoopIterations * 1e9);
  std::printf("  ratio tamris/lua  %.2f\n", machine / lua);

  uint64_t calls = FibCalls(kFibArgument);
  Compare(L, Format(kFibSource, kFibArgument), "fib", kFibArgument, &machine, &lua);
  std::printf("recursive fib(%d), %llu calls\n", kFibArgument, static_cast<unsigned long long>(calls));
  std::printf("  tamris  %6.2f ns/call\n", machine / calls * 1e9);
  std::printf("  lua 5.4 %6.2f ns/call\n", lua / calls * 1e9);
  std::printf("  ratio tamris/lua  %.2f\n", machine / lua);
  lua_close(L);
  return 0;
}
