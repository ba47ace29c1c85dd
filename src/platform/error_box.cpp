// The error box, shown on stderr until the frame window exists.
#include "platform/error_box.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/text.h"

namespace {

constexpr char kCaption[] = "ERROR : Error";
std::atomic<unsigned> g_errorLevel{1};
std::atomic<void (*)(const std::string &)> g_observer{nullptr};

}  // namespace

void SetErrorLevel(unsigned level) { g_errorLevel.store(level); }
void SetErrorBoxObserver(void (*observer)(const std::string &text)) { g_observer.store(observer); }
unsigned ErrorLevel() { return g_errorLevel.load(); }

int ErrorBox(unsigned level, const char *format, ...) {
  unsigned gate = g_errorLevel.load();
  if (level > gate) return static_cast<int>(gate);
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (auto observer = g_observer.load()) observer(text);
  std::string line = std::string(kCaption) + ": " + Cp932ToUtf8(text) + "\n";
  std::fputs(line.c_str(), stderr);
  return 1;
}
