// Running script programs for tests.
#include "script_runner.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <thread>

#include "compiler/compiler.h"
#include "files/pack_files.h"
#include "platform/error_box.h"
#include "platform/text.h"
#include "vm/builtins.h"
#include "vm/dispatch.h"
#include "vm/host_config.h"
#include "vm/interpreter.h"
#include "vm/program.h"
#include "vm/threads.h"

namespace {

std::mutex g_mutex;
std::vector<std::string> g_lines;

void AddLines(const std::string &text) {
  std::istringstream in(text);
  std::lock_guard lock(g_mutex);
  for (std::string line; std::getline(in, line);) g_lines.push_back(line);
}

// printf over the script's argument words: %s reads a script string, %c a
// character (double-byte when the word holds one), %f %e %g one word as a
// float; the text is CP932.
std::string FormatWords(std::string_view format, BuiltinArgs args, int next) {
  std::string out;
  for (size_t i = 0; i < format.size(); i++) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    size_t start = i++;
    while (i < format.size() && std::strchr("-+ #0", format[i])) i++;
    while (i < format.size() && (std::isdigit(static_cast<unsigned char>(format[i])) || format[i] == '.')) i++;
    while (i < format.size() && (format[i] == 'h' || format[i] == 'l')) i++;
    if (i >= format.size()) {
      out += format.substr(start);
      break;
    }
    std::string directive(format.substr(start, i - start));
    directive.erase(std::remove(directive.begin(), directive.end(), 'h'), directive.end());
    directive.erase(std::remove(directive.begin(), directive.end(), 'l'), directive.end());
    char conversion = format[i];
    char text[512];
    uint32_t word = conversion == '%' ? 0 : args.word(next);
    switch (conversion) {
      case '%':
        out += '%';
        continue;
      case 'd':
      case 'i':
        std::snprintf(text, sizeof text, (directive + "d").c_str(), static_cast<int32_t>(word));
        break;
      case 'u':
      case 'x':
      case 'X':
      case 'o':
        std::snprintf(text, sizeof text, (directive + conversion).c_str(), word);
        break;
      case 'c':
        if (word > 0xFF) {
          char pair[3] = {static_cast<char>(word >> 8), static_cast<char>(word), 0};
          std::snprintf(text, sizeof text, (directive + "s").c_str(), pair);
        } else {
          std::snprintf(text, sizeof text, (directive + "c").c_str(), static_cast<int>(word));
        }
        break;
      case 's': {
        std::string_view s;
        if (!ArenaString(word, &s)) s = "(null)";
        std::snprintf(text, sizeof text, (directive + "s").c_str(), std::string(s).c_str());
        break;
      }
      case 'f':
      case 'e':
      case 'g':
      case 'E':
      case 'G':
        std::snprintf(text, sizeof text, (directive + conversion).c_str(), static_cast<double>(std::bit_cast<float>(word)));
        break;
      default:
        out += format.substr(start, i - start + 1);
        continue;
    }
    next++;
    out += text;
  }
  return out;
}

uint32_t LogOut(BuiltinArgs args) {
  std::string_view format;
  if (!ArenaString(args.word(0), &format)) return 0;
  std::string line = Cp932ToUtf8(FormatWords(format, args, 1));
  std::lock_guard lock(g_mutex);
  g_lines.push_back(line);
  return 1;
}

// Compiler diagnostics come whole from the compiler; the box that then
// shows them cut to 255 characters is not printed again.
thread_local bool t_skipBox = false;

void Diagnostics(const std::string &text) {
  AddLines(Cp932ToUtf8(text));
  t_skipBox = true;
}

void Box(const std::string &text) {
  if (t_skipBox) {
    t_skipBox = false;
    return;
  }
  AddLines("ERROR : Error: " + Cp932ToUtf8(text));
}

bool AllThreadsEnded() {
  for (ScriptThread &thread : ScriptThreads)
    if (thread.handle.joinable() && !thread.finished.load()) return false;
  return true;
}

}  // namespace

std::vector<std::string> RunScript(const std::string &name) {
  {
    std::lock_guard lock(g_mutex);
    g_lines.clear();
  }
  Config.programSize = 0;
  Config.stackSize = 262144;
  Config.heapSize = 8 << 20;
  Config.debugMode = 1;
  Config.error = 2;
  Config.fileSystem = 3;
  StopFlag.store(0);
  AllocateExternArea(static_cast<uint32_t>(Config.heapSize));
  BindVmBuiltins();
  BindFileBuiltins();
  const BuiltinBinding log[] = {{BI_log_out, LogOut}};
  BindBuiltins(log);
  SetTrapHook(DispatchTrap);
  InstallScriptCompiler();
  SetScriptFolder("");

  SetDiagnosticsSink(Diagnostics);
  SetErrorBoxObserver(Box);
  SetErrorLevel(2);
  VmContext *context = LoadScriptProgram(name.c_str(), Config.programSize, Config.stackSize);
  if (context != nullptr && StartScriptThread(context, false) < 0) DestroyContext(context);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!AllThreadsEnded() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  bool timedOut = !AllThreadsEnded();
  StopAllScripts();
  if (timedOut) AddLines("<timed out>");
  ClosePackFiles();
  SetDiagnosticsSink(nullptr);
  SetErrorBoxObserver(nullptr);
  return g_lines;
}
