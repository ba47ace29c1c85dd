// Running assembled programs on real script threads, with the built-ins
// bound and the dispatcher installed.
//
// Programs reach built-ins through the stubs in kStubs (each `trap N; ret`,
// like the compiler's), and report values to the test with `report`, which is
// bound to log_out's row. "Files" for jump and call are sources registered
// with AddScript; a stand-in compiler assembles them.
#pragma once

#include <chrono>
#include <initializer_list>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vm/builtins.h"
#include "vm/dispatch.h"
#include "vm/script_settings.h"
#include "vm/program.h"
#include "vm/threads.h"
#include "vm_fixture.h"

inline const char kStubs[] = R"(
  b_jump:        trap 0
                 ret
  b_call:        trap 1
                 ret
  b_exit:        trap 2
                 ret
  b_setjmp:      trap 3
                 ret
  b_longjmp:     trap 4
                 ret
  b_thd_begin:   trap 5
                 ret
  b_thd_end:     trap 6
                 ret
  b_thd_suspend: trap 7
                 ret
  b_thd_resume:  trap 8
                 ret
  b_sleep:       trap 9
                 ret
  b_wait_ui:     trap 20
                 ret
  report:        trap 326
                 ret
)";

// A call as the compiler emits it: arguments pushed last first, the call, and
// `add r7` to drop them. Arguments are operands of push: "$5", "$label", "r1".
inline std::string CallLine(const std::string &name, std::initializer_list<std::string> args = {}) {
  std::string text;
  for (auto it = std::rbegin(args); it != std::rend(args); ++it) text += " push " + *it + "\n";
  text += " call " + name + "\n";
  if (args.size() > 0) text += " add r7, $" + std::to_string(4 * args.size()) + "\n";
  return text;
}

class ScriptTest : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    BindVmBuiltins();
    BindBuiltins(kTestBuiltins);
    SetTrapHook(DispatchTrap);
    SetScriptCompiler({Measure, Compile});
    SetScriptHostHooks({ServeUi, EndSession});
    ScriptConfig = {.programSize = 0, .stackSize = 4096, .checkArgumentCounts = false};
    std::lock_guard lock(mutex_);
    reports_.clear();
    scripts_.clear();
    sessionEnds_ = 0;
    uiRequest_ = false;
  }

  void TearDown() override {
    StopAllScripts();
    SetScriptHostHooks({nullptr, nullptr});
    SetScriptCompiler({nullptr, nullptr});
    VmTest::TearDown();
  }

  // A program file for jump and call; the stubs are appended.
  static void AddScript(const std::string &path, const std::string &source) {
    std::lock_guard lock(mutex_);
    scripts_[path] = source + kStubs;
  }

  // Starts the source (stubs appended) as a program on a script thread.
  static int Start(const std::string &source, int32_t stackSize = 4096) {
    VmContext *context = AssembleContext(source + kStubs, stackSize);
    if (context == nullptr) return -1;
    int number = StartScriptThread(context, false);
    if (number < 0) DestroyContext(context);
    return number;
  }

  template <class Predicate>
  static bool WaitUntil(Predicate predicate, int milliseconds = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!predicate()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  static bool WaitFinished(int number) {
    return WaitUntil([number] { return ScriptThreads[number].finished.load(); });
  }

  static std::vector<uint32_t> Reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }

  static size_t ReportCount() { return Reports().size(); }

  static int SessionEnds() { return sessionEnds_.load(); }
  static bool UiRequested() { return uiRequest_.load(); }

 private:
  static uint32_t RecordReport(BuiltinArgs args) {
    std::lock_guard lock(mutex_);
    reports_.push_back(args.word(0));
    return 0;
  }

  // Stands for a built-in that waits for the UI thread, as a device call does.
  static uint32_t WaitUi(BuiltinArgs) {
    uiRequest_.store(true);
    while (uiRequest_.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    return 1;
  }

  static void ServeUi() { uiRequest_.store(false); }
  static void EndSession() { sessionEnds_++; }

  static bool Find(const char *path, std::string *source) {
    std::lock_guard lock(mutex_);
    auto it = scripts_.find(path);
    if (it == scripts_.end()) return false;
    *source = it->second;
    return true;
  }

  static bool Measure(const char *path, uint32_t *size) {
    std::string source;
    Assembly assembly;
    if (!Find(path, &source) || !Assemble(source, 0x10000, &assembly)) return false;
    *size = static_cast<uint32_t>(assembly.code.size());
    return true;
  }

  static bool Compile(const char *path, VmContext *context) {
    std::string source;
    Assembly assembly;
    if (!Find(path, &source) || !Assemble(source, context->imageBase, &assembly) ||
        assembly.code.size() > static_cast<size_t>(context->imageSize))
      return false;
    std::memcpy(ArenaSpan(context->imageBase, static_cast<uint32_t>(assembly.code.size())), assembly.code.data(),
                assembly.code.size());
    return true;
  }

  static inline const BuiltinBinding kTestBuiltins[] = {{BI_log_out, RecordReport}, {BI_pal_change, WaitUi}};
  static inline std::mutex mutex_;
  static inline std::vector<uint32_t> reports_;
  static inline std::map<std::string, std::string> scripts_;
  static inline std::atomic<int> sessionEnds_;
  static inline std::atomic<bool> uiRequest_;
};
