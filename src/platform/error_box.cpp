// The error box: the whole text on stderr, the first 255 bytes in the box.
#include "platform/error_box.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/message_box.h"

namespace {

constexpr char kCaption[] = "ERROR : Error";
constexpr size_t kBoxLimit = 255;
std::atomic<unsigned> g_errorLevel{1};

std::string Format(const char *format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0) return {};
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.pop_back();
  return text;
}

}  // namespace

void SetErrorLevel(unsigned level) { g_errorLevel.store(level); }
unsigned ErrorLevel() { return g_errorLevel.load(); }

int ErrorBox(unsigned level, const char *format, ...) {
  unsigned gate = g_errorLevel.load();
  if (level > gate) return static_cast<int>(gate);
  va_list args;
  va_start(args, format);
  std::string text = Format(format, args);
  va_end(args);
  EchoMessage(text, kCaption);
  if (text.size() > kBoxLimit) text.resize(kBoxLimit);
  return PresentMessageBox(text, kCaption, kBoxOk);
}
