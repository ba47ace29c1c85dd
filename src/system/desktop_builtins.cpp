// The desktop built-ins: wallpaper, shell, exec, mbox, clip_write and
// clip_read. Texts are CP932 script strings; the platform converts them
// where they leave for the host.
#include <cstring>
#include <string>
#include <string_view>

#include "platform/clipboard.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/registry_store.h"
#include "system/system_builtins.h"
#include "vm/builtins.h"

namespace {

constexpr std::string_view kDesktopKey = "Control Panel\\desktop";

// Script address 0 stands for an empty text; false for any other address
// that holds no readable string.
bool OptionalString(uint32_t address, std::string_view *text) {
  *text = {};
  return address == 0 || ArenaString(address, text);
}

// The style goes to the store as the desktop settings would record it, and
// the file name with it; the desktop itself is never changed.
uint32_t Wallpaper(BuiltinArgs args) {
  if (!OpenRegistryStore()) return 1;
  uint32_t style = args.word(1);
  if (!WriteRegistryString(kDesktopKey, "TileWallpaper", std::to_string(style & 1)) ||
      !WriteRegistryString(kDesktopKey, "WallpaperStyle", std::to_string(style & 2)))
    return 1;
  std::string_view file;
  if (ArenaString(args.word(0), &file)) WriteRegistryString(kDesktopKey, "Wallpaper", file);
  return 1;
}

// The parameters are not passed on: the opener takes documents and URLs,
// not a program's command line.
uint32_t Shell(BuiltinArgs args) {
  std::string_view operation, target;
  if (!OptionalString(args.word(0), &operation) || !ArenaString(args.word(1), &target)) return 0;
  return OpenWithDesktop(operation, target) ? 1 : 0;
}

uint32_t Exec(BuiltinArgs args) {
  std::string_view line;
  if (!ArenaString(args.word(0), &line)) return 0;
  return StartCommandLine(line) ? 1 : 0;
}

uint32_t Mbox(BuiltinArgs args) {
  std::string_view caption, text;
  if (!OptionalString(args.word(1), &caption) || !OptionalString(args.word(2), &text)) return 0;
  if (args.word(1) == 0) caption = "Error";  // the caption Windows gives a box without one
  return static_cast<uint32_t>(ShowMessageBox(text, caption, args.word(0)));
}

uint32_t ClipWrite(BuiltinArgs args) {
  std::string_view text;
  if (!ArenaString(args.word(0), &text) || text.empty()) return 0;
  if (!WriteClipboard(text)) return static_cast<uint32_t>(-2);
  return static_cast<uint32_t>(text.size());
}

// Copies length + 1 bytes (the text and its terminator), or size - 1 when
// that does not fit, then a zero after them; returns the count copied.
uint32_t ClipRead(BuiltinArgs args) {
  uint32_t buffer = args.word(0);
  int32_t size = args.integer(1);
  if (buffer == 0 || size <= 0) return 0;
  std::string text;
  switch (ReadClipboard(&text)) {
    case ClipboardRead::NoText:
      return static_cast<uint32_t>(-3);
    case ClipboardRead::Unreachable:
      return static_cast<uint32_t>(-2);
    case ClipboardRead::Unreadable:
      return static_cast<uint32_t>(-1);
    case ClipboardRead::Text:
      break;
  }
  uint32_t n = static_cast<uint32_t>(text.size()) + 1;
  if (n >= static_cast<uint32_t>(size)) n = static_cast<uint32_t>(size) - 1;
  uint8_t *out = ArenaSpan(buffer, n + 1);
  if (out == nullptr) return 0;
  std::memcpy(out, text.c_str(), n);
  out[n] = 0;
  return n;
}

const BuiltinBinding kBindings[] = {
    {BI_wallpaper, Wallpaper}, {BI_shell, Shell},          {BI_exec, Exec},
    {BI_mbox, Mbox},           {BI_clip_write, ClipWrite}, {BI_clip_read, ClipRead},
};

}  // namespace

void BindDesktopBuiltins() { BindBuiltins(kBindings); }
