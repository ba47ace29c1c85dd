// The text clipboard. Texts are CP932 here and UTF-8 on the desktop.
//
// With a desktop, the SDL clipboard is read and written on the UI thread,
// which owns SDL's video side. Headless there is no desktop clipboard, so
// an in-process one stands in: text written is read back by the same run,
// and games and tests without a display behave as with one.
#pragma once

#include <string>
#include <string_view>

// Unreachable: no UI thread serves; Unreadable: it holds text that could not
// be fetched.
enum class ClipboardRead { Text, NoText, Unreachable, Unreadable };

// Replaces the clipboard's text; false when the clipboard cannot be reached.
bool WriteClipboard(std::string_view cp932);
// The clipboard's text in *cp932; characters CP932 lacks become '?'.
ClipboardRead ReadClipboard(std::string *cp932);
