// The clipboard headless: an in-process one, so text written is read back by
// the same run.
#include <mutex>

#include "platform/service_tables.h"

namespace {

std::mutex g_mutex;
bool g_hasText = false;
std::string g_text;

bool Write(std::string_view cp932) {
  std::lock_guard lock(g_mutex);
  g_text = cp932;
  g_hasText = true;
  return true;
}

ClipboardRead Read(std::string *cp932) {
  std::lock_guard lock(g_mutex);
  *cp932 = g_text;
  return g_hasText ? ClipboardRead::Text : ClipboardRead::NoText;
}

}  // namespace

constinit const ClipboardService kHeadlessClipboard = {.write = Write, .read = Read};
