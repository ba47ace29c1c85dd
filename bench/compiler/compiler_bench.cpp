// The script compiler and compiled scripts against references measured in
// the same run:
//   (a) compile speed on a generated program of about 100 000 lines, loaded
//       as a game loads a script with no ProgramSize, beside tcc compiling
//       the same text as C;
//   (b) run time of fib(30), a sieve of 1 000 000, nested loops over
//       arrays and two programs shaped like game code (a loop of built-in
//       calls with small arguments; structs updated through pointers), run
//       on script threads as a game runs them, beside Lua 5.4 and LuaJIT's
//       interpreter (luajit -joff) running the same programs.
// Ratios are our time over the reference's: below 1 is faster.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "compiler/compiler.h"
#include "files/fast_file.h"
#include "platform/error_box.h"
#include "runtime/runtime_builtins.h"
#include "vm/dispatch.h"
#include "vm/arena.h"
#include "vm/context.h"
#include "vm/interpreter.h"
#include "vm/program.h"
#include "vm/threads.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 3;

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Best(const std::function<void()> &work) {
  double best = 1e30;
  for (int run = 0; run < kRuns; run++) {
    auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, Seconds(std::chrono::steady_clock::now() - start));
  }
  return best;
}

void Write(const fs::path &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

// A program that is both a script and C: functions with loops, branches,
// struct members and calls. Labels are limited per compilation, so most
// lines are straight-line arithmetic.
std::string GeneratedProgram(int functions, int linesPerFunction, int *lines) {
  std::ostringstream out;
  out << "struct pair { int x; int y; };\nint total;\n";
  *lines = 2;
  for (int f = 0; f < functions; f++) {
    out << "int f" << f << "(int a, int b)\n{\n  int i;\n  int s;\n  int t;\n  struct pair p;\n  s = a;\n  t = b;\n";
    *lines += 8;
    out << "  for (i = 0; i < a; i++) {\n    s = s + i * b - (i >> 1);\n    if (s > 1000) s = s % 97;\n  }\n";
    *lines += 4;
    for (int l = 0; l < linesPerFunction; l++) {
      switch (l % 4) {
        case 0: out << "  s = (s * 3 + t) ^ (a << 2);\n"; break;
        case 1: out << "  t = t + s / 7 - (b & 15);\n"; break;
        case 2: out << "  p.x = s + t; p.y = p.x - a;\n"; break;
        default: out << "  s = s + p.y * 2 - (t | 1);\n"; break;
      }
      (*lines)++;
    }
    if (f > 0) {
      out << "  s = s + f" << f - 1 << "(a & 3, t & 7);\n";
      (*lines)++;
    }
    out << "  return s + t;\n}\n";
    *lines += 2;
  }
  out << "int main()\n{\n  total = f" << functions - 1 << "(3, 4);\n  return 0;\n}\n";
  *lines += 5;
  return out.str();
}

struct Program {
  const char *name;
  const char *script;
  const char *lua;
};

// Each program leaves its result in the extern variable result and then
// sets done (a script), or prints it (Lua).
const Program kPrograms[] = {
    {"fib(30)",
     R"(extern int result;
int fib(n)
{
    if (n < 2) return n;
    return fib(n - 1) + fib(n - 2);
}
extern int done;
main() { result = fib(30); done = 1; }
)",
     R"(local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
print(fib(30)))"},
    {"sieve of 1000000",
     R"(extern int result;
extern int done;
char flags[1000001];
main()
{
    int i, j, count;
    count = 0;
    for (i = 2; i <= 1000000; i++) flags[i] = 1;
    for (i = 2; i <= 1000000; i++) {
        if (flags[i]) {
            count++;
            for (j = i + i; j <= 1000000; j += i) flags[j] = 0;
        }
    }
    result = count;
    done = 1;
}
)",
     R"(local flags = {}
for i = 2, 1000000 do flags[i] = true end
local count = 0
for i = 2, 1000000 do
  if flags[i] then
    count = count + 1
    for j = i + i, 1000000, i do flags[j] = false end
  end
end
print(count))"},
    {"nested loops over arrays (100x100 matrix product)",
     R"(extern int result;
extern int done;
int a[10000], b[10000], c[10000];
main()
{
    int i, j, k, s;
    for (i = 0; i < 10000; i++) { a[i] = i % 7; b[i] = i % 5; }
    for (i = 0; i < 100; i++)
        for (j = 0; j < 100; j++) {
            s = 0;
            for (k = 0; k < 100; k++) s += a[i * 100 + k] * b[k * 100 + j];
            c[i * 100 + j] = s;
        }
    s = 0;
    for (i = 0; i < 10000; i++) s += c[i];
    result = s;
    done = 1;
}
)",
     R"(local a, b, c = {}, {}, {}
for i = 0, 9999 do a[i] = i % 7; b[i] = i % 5 end
for i = 0, 99 do
  for j = 0, 99 do
    local s = 0
    for k = 0, 99 do s = s + a[i * 100 + k] * b[k * 100 + j] end
    c[i * 100 + j] = s
  end
end
local s = 0
for i = 0, 9999 do s = s + c[i] end
print(s))"},
    {"a loop of 1000000 built-in calls (abs)",
     R"(#include "tamris.h"
extern int result;
extern int done;
main()
{
    int i, s;
    s = 0;
    for (i = 0; i < 1000000; i++) s += abs(i - 500000) % 8;
    result = s;
    done = 1;
}
)",
     R"(local abs = math.abs
local s = 0
for i = 0, 999999 do s = s + abs(i - 500000) % 8 end
print(s))"},
    {"1000 particles moved 300 times through pointers",
     R"(extern int result;
extern int done;
struct particle { int x; int y; int vx; int vy; };
struct particle ps[1000];
main()
{
    int i, t, s;
    struct particle *p;
    for (i = 0; i < 1000; i++) {
        p = &ps[i];
        p->x = i * 7;
        p->y = i * 3;
        p->vx = i % 7 - 3;
        p->vy = i % 5 - 2;
    }
    for (t = 0; t < 300; t++)
        for (i = 0; i < 1000; i++) {
            p = &ps[i];
            p->x += p->vx;
            p->y += p->vy;
            if (p->x < 0 || p->x > 10000) p->vx = -p->vx;
            if (p->y < 0 || p->y > 10000) p->vy = -p->vy;
        }
    s = 0;
    for (i = 0; i < 1000; i++) s += ps[i].x + ps[i].y;
    result = s;
    done = 1;
}
)",
     R"(local ps = {}
for i = 0, 999 do ps[i] = {x = i * 7, y = i * 3, vx = i % 7 - 3, vy = i % 5 - 2} end
for t = 0, 299 do
  for i = 0, 999 do
    local p = ps[i]
    p.x = p.x + p.vx
    p.y = p.y + p.vy
    if p.x < 0 or p.x > 10000 then p.vx = -p.vx end
    if p.y < 0 or p.y > 10000 then p.vy = -p.vy end
  end
end
local s = 0
for i = 0, 999 do s = s + ps[i].x + ps[i].y end
print(s))"},
};

// Compiles a script and runs it on a script thread until it says it is
// done (the thread's own wind-down is not counted); its result.
int32_t RunScript(const std::string &name, double *seconds) {
  VmContext *context = LoadScriptProgram(name.c_str(), 0, 262144);
  if (context == nullptr) std::exit(1);
  ArenaStore(ExternAreaAddress() + 4, int32_t{0});
  auto start = std::chrono::steady_clock::now();
  if (StartScriptThread(context, false) < 0) std::exit(1);
  int32_t done = 0;
  while (ArenaLoad(ExternAreaAddress() + 4, &done) && done == 0)
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  *seconds = Seconds(std::chrono::steady_clock::now() - start);
  StopAllScripts();
  int32_t result = 0;
  ArenaLoad(ExternAreaAddress(), &result);
  return result;
}

// The same script's slices run back to back on this thread, without the
// script thread's loop around them: what that loop costs is the difference.
double RunSlicesDirectly(const std::string &name) {
  VmContext *context = LoadScriptProgram(name.c_str(), 0, 262144);
  if (context == nullptr) std::exit(1);
  auto start = std::chrono::steady_clock::now();
  while (context->status == kRunning) RunSlice(context);
  double seconds = Seconds(std::chrono::steady_clock::now() - start);
  DestroyContext(context);
  return seconds;
}

// Runs a command; its standard output.
std::string Command(const std::string &command, double *seconds) {
  auto start = std::chrono::steady_clock::now();
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) std::exit(1);
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  if (pclose(pipe) != 0) std::exit(1);
  *seconds = Seconds(std::chrono::steady_clock::now() - start);
  return out;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/tamris-bench-compiler-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  fs::path folder = pattern;
  SetFileSources(3);
  SetErrorLevel(1);
  AllocateExternArea(8 << 20);  // the default HeapSize
  InstallScriptCompiler();
  // Built-in calls go through the dispatch a game uses.
  BindRuntimeBuiltins();
  SetTrapHook(DispatchTrap);
  fs::copy_file(TAMRIS_SDK_HEADER, folder / "tamris.h");
  SetScriptFolder(folder.string() + "/");

  // (a) compile speed
  int lines = 0;
  Write(folder / "gen.c", GeneratedProgram(600, 150, &lines));
  double ours = Best([&] {
    VmContext *context = LoadScriptProgram("gen.c", 0, 4096);  // as a game loads it with no ProgramSize
    if (context == nullptr) std::exit(1);
    DestroyContext(context);
  });
  double tcc = Best([&] {
    double s;
    Command("tcc -c " + (folder / "gen.c").string() + " -o " + (folder / "gen.o").string(), &s);
  });
  std::printf("compile %d lines (a load with no ProgramSize)\n", lines);
  std::printf("  tamris %10.0f lines/s\n", lines / ours);
  std::printf("  tcc -c %10.0f lines/s\n", lines / tcc);
  std::printf("  ratio tamris/tcc %.2f\n", ours / tcc);

  // (b) compiled programs
  Write(folder / "empty.lua", "");
  double luaStart = 1e30, jitStart = 1e30;
  for (int run = 0; run < kRuns; run++) {
    double s;
    Command("lua5.4 " + (folder / "empty.lua").string(), &s);
    luaStart = std::min(luaStart, s);
    Command("luajit -joff " + (folder / "empty.lua").string(), &s);
    jitStart = std::min(jitStart, s);
  }
  for (const Program &program : kPrograms) {
    Write(folder / "p.c", program.script);
    Write(folder / "p.lua", program.lua);
    // Runs alternate between the three, so that all see the same machine;
    // our time is the run alone, without the compile, and the references'
    // start-up (an empty program's time) is taken off theirs.
    int32_t result = 0;
    std::string lua, luajit;
    double script = 1e30, direct = 1e30, luaTime = 1e30, jitTime = 1e30;
    for (int run = 0; run < kRuns; run++) {
      double s;
      result = RunScript("p.c", &s);
      script = std::min(script, s);
      direct = std::min(direct, RunSlicesDirectly("p.c"));
      lua = Command("lua5.4 " + (folder / "p.lua").string(), &s);
      luaTime = std::min(luaTime, s);
      luajit = Command("luajit -joff " + (folder / "p.lua").string(), &s);
      jitTime = std::min(jitTime, s);
    }
    luaTime -= luaStart;
    jitTime -= jitStart;
    if (std::stol(lua) != result || std::stol(luajit) != result) {
      std::fprintf(stderr, "%s: results differ (%d, lua %s)\n", program.name, result, lua.c_str());
      return 1;
    }
    std::printf("%s\n", program.name);
    std::printf("  tamris       %7.1f ms   (%.1f ms of it in slices, the rest the thread loop)\n", script * 1e3,
                direct * 1e3);
    std::printf("  lua 5.4      %7.1f ms   ratio %.2f\n", luaTime * 1e3, script / luaTime);
    std::printf("  luajit -joff %7.1f ms   ratio %.2f\n", jitTime * 1e3, script / jitTime);
  }
  fs::remove_all(folder);
  return 0;
}
