// The clipboard on SDL, read and written on the UI thread, which owns SDL's
// video side; the desktop's text is UTF-8.
#include <SDL.h>

#include "platform/service_queue.h"
#include "platform/service_tables.h"
#include "platform/text.h"

namespace {

// Results of the UI thread's part; 0 is what RunOnUiThread gives when no UI
// thread serves.
constexpr int32_t kDone = 1, kFailed = 2, kEmpty = 3;

// Per character, so that one character CP932 lacks costs one '?'.
std::string Utf8ToCp932Lenient(std::string_view utf8) {
  std::string out;
  if (ConvertUtf8ToCp932(utf8, &out)) return out;
  out.clear();
  for (size_t i = 0; i < utf8.size();) {
    size_t next = i + 1;
    while (next < utf8.size() && (static_cast<uint8_t>(utf8[next]) & 0xC0) == 0x80) next++;
    std::string one;
    out += ConvertUtf8ToCp932(utf8.substr(i, next - i), &one) ? one : "?";
    i = next;
  }
  return out;
}

bool Write(std::string_view cp932) {
  std::string utf8 = Cp932ToUtf8(cp932);
  return RunOnUiThread([&] { return SDL_SetClipboardText(utf8.c_str()) == 0 ? kDone : kFailed; }) == kDone;
}

ClipboardRead Read(std::string *cp932) {
  std::string utf8;
  int32_t result = RunOnUiThread([&] {
    if (!SDL_HasClipboardText()) return kEmpty;
    char *text = SDL_GetClipboardText();
    if (text == nullptr) return kFailed;
    utf8 = text;
    SDL_free(text);
    return kDone;
  });
  if (result == 0) return ClipboardRead::Unreachable;
  if (result == kEmpty) return ClipboardRead::NoText;
  if (result == kFailed) return ClipboardRead::Unreadable;
  *cp932 = Utf8ToCp932Lenient(utf8);
  return ClipboardRead::Text;
}

}  // namespace

constinit const ClipboardService kSdlClipboard = {.write = Write, .read = Read};
