// The error box: the whole text on stderr, the first 255 bytes in the box;
// the line that says where goes to stderr and the where-sink only.
#include "platform/error_box.h"

#include <atomic>
#include <cstdarg>
#include <string>

#include "platform/message_box.h"
#include "platform/text_format.h"

namespace {

constexpr char kCaption[] = "ERROR : Error";
constexpr size_t kBoxLimit = 255;
constexpr size_t kTextLimit = 64 * 1024;  // what stderr gets; compiler diagnostics stay below it
std::atomic<unsigned> g_errorLevel{1};
std::atomic<void (*)(std::string_view)> g_whereSink{nullptr};

// The values of the host's own messages: C varargs.
class VarArgs : public FormatValues {
 public:
  explicit VarArgs(va_list *args) : args_(args) {}
  uint32_t Word() override { return va_arg(*args_, unsigned); }
  double Real() override { return va_arg(*args_, double); }
  std::string Text() override {
    const char *text = va_arg(*args_, const char *);
    return text != nullptr ? text : "(null)";
  }

 private:
  va_list *args_;
};

int Show(unsigned level, std::string_view where, const char *format, va_list *args) {
  unsigned gate = g_errorLevel.load();
  if (level > gate) return static_cast<int>(gate);
  VarArgs values(args);
  std::string text = FormatText(format, values, kTextLimit);
  EchoMessage(text, kCaption);
  if (!where.empty()) {
    EchoLine(where);
    if (auto sink = g_whereSink.load()) sink(where);
  }
  if (text.size() > kBoxLimit) text.resize(kBoxLimit);
  return PresentMessageBox(text, kCaption, kBoxOk);
}

}  // namespace

void SetErrorLevel(unsigned level) { g_errorLevel.store(level); }

void SetErrorWhereSink(void (*sink)(std::string_view cp932)) { g_whereSink.store(sink); }

int ErrorBox(unsigned level, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int result = Show(level, {}, format, &args);
  va_end(args);
  return result;
}

int ErrorBoxAt(unsigned level, std::string_view where, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int result = Show(level, where, format, &args);
  va_end(args);
  return result;
}
