// log_out formats on the script thread and hands the line to the window on
// the UI thread; the log file is written at once, under its own lock.
#include "host/debug_log.h"

#include <cstdio>
#include <mutex>

#include "platform/debug_window.h"
#include "platform/service_queue.h"
#include "platform/text.h"
#include "runtime/format.h"
#include "vm/builtins.h"

namespace {

constexpr size_t kLineLimit = 4095;  // the line buffer holds 4096 bytes

std::mutex g_logMutex;
FILE *g_log = nullptr;

bool WriteLog(std::string_view line) {
  std::lock_guard lock(g_logMutex);
  if (g_log == nullptr) return false;
  std::string text = Cp932ToUtf8(line) + "\n";
  std::fwrite(text.data(), 1, text.size(), g_log);
  std::fflush(g_log);
  return true;
}

// Appends the line to the Debug Output list; false when there is none.
bool ShowLine(std::string_view line) {
  int32_t shown = RunOnUiThread([line] {
    if (!DebugWindowExists()) return 0;
    AppendDebugLine(line);
    RedrawDebugWindow();
    return 1;
  });
  return shown != 0;
}

uint32_t LogOut(BuiltinArgs args) {
  std::string_view format;
  if (!ArenaString(args.word(0), &format)) format = {};
  std::string line = FormatScriptText(format, args, 1, kLineLimit);
  bool logged = WriteLog(line);
  bool shown = ShowLine(line);
  return logged || shown ? 1 : 0;
}

uint32_t LogClear(BuiltinArgs) {
  return static_cast<uint32_t>(RunOnUiThread([] {
    if (!DebugWindowExists()) return 0;
    ClearDebugLines();
    RedrawDebugWindow();
    return 1;
  }));
}

const BuiltinBinding kDebugBuiltins[] = {
    {BI_log_clear, LogClear},
    {BI_log_out, LogOut},
};

}  // namespace

bool OpenLog(const std::string &path) {
  std::lock_guard lock(g_logMutex);
  g_log = path == "-" ? stdout : std::fopen(path.c_str(), "wb");
  return g_log != nullptr;
}

void CloseLog() {
  std::lock_guard lock(g_logMutex);
  if (g_log != nullptr && g_log != stdout) std::fclose(g_log);
  g_log = nullptr;
}

void LogErrorWhere(std::string_view line) {
  bool toStandardOutput;
  {
    std::lock_guard lock(g_logMutex);
    toStandardOutput = g_log == stdout;
  }
  if (!toStandardOutput) WriteLog(line);
  ShowLine(line);
}

void BindDebugBuiltins() { BindBuiltins(kDebugBuiltins); }
