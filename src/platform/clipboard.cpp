// The clipboard: the chosen backend's (clipboard_sdl.cpp, clipboard_headless.cpp).
#include "platform/clipboard.h"

#include "platform/service_tables.h"

bool WriteClipboard(std::string_view cp932) { return Chosen.clipboard->write(cp932); }
ClipboardRead ReadClipboard(std::string *cp932) { return Chosen.clipboard->read(cp932); }
