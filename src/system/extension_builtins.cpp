// Extension libraries: dll_load, dll_unload, dll_proc and dll_call, and the
// host-information query the libraries call back.
//
// A script never sees a host address. dll_proc hands out a token, a small
// number standing for one export of one loaded module, and dll_call runs
// only what a live token stands for; a made-up or stale number calls
// nothing. The tables change under BuiltinLock, or while no script runs.
#include <string_view>
#include <vector>

#include "graphics/graphics.h"
#include "platform/dynamic_library.h"
#include "platform/frame_window.h"
#include "system/system_builtins.h"
#include "vm/builtins.h"
#include "vm/dispatch.h"

namespace {

constexpr int kModuleSlots = 256;

// Tokens for the host-information block: the program itself, the frame.
constexpr uint32_t kModuleToken = 1;
constexpr uint32_t kFrameToken = 1;

void *g_modules[kModuleSlots] = {};

struct Export {
  int slot;
  void *address;  // null: a free entry
};

// Token t stands for entry t - 1.
std::vector<Export> g_exports;

bool ValidSlot(int32_t slot) { return slot >= 0 && slot < kModuleSlots && g_modules[slot] != nullptr; }

void Unload(int slot) {
  CloseLibrary(g_modules[slot]);
  g_modules[slot] = nullptr;
  for (Export &entry : g_exports)
    if (entry.slot == slot) entry.address = nullptr;
}

// The token of a slot's export: the one it has already, else the first free
// entry. Tokens belong to slots, since a module loaded twice shares its
// addresses between two slots that are unloaded one at a time.
uint32_t TokenOf(int slot, void *address) {
  size_t free = g_exports.size();
  for (size_t i = 0; i < g_exports.size(); i++) {
    if (g_exports[i].slot == slot && g_exports[i].address == address) return static_cast<uint32_t>(i + 1);
    if (g_exports[i].address == nullptr && free == g_exports.size()) free = i;
  }
  if (free == g_exports.size()) g_exports.push_back({});
  g_exports[free] = {slot, address};
  return static_cast<uint32_t>(free + 1);
}

uint32_t DllLoad(BuiltinArgs args) {
  std::string_view name;
  if (!ArenaString(args.word(0), &name)) return static_cast<uint32_t>(-1);
  for (int slot = 0; slot < kModuleSlots; slot++) {
    if (g_modules[slot] != nullptr) continue;
    g_modules[slot] = OpenLibrary(name);
    return g_modules[slot] != nullptr ? static_cast<uint32_t>(slot) : static_cast<uint32_t>(-1);
  }
  return static_cast<uint32_t>(-1);
}

uint32_t DllUnload(BuiltinArgs args) {
  int32_t slot = args.integer(0);
  if (!ValidSlot(slot)) return 0;
  Unload(slot);
  return 1;
}

uint32_t DllProc(BuiltinArgs args) {
  int32_t slot = args.integer(0);
  std::string_view name;
  if (!ValidSlot(slot) || !ArenaString(args.word(1), &name)) return 0;
  void *address = LibraryExport(g_modules[slot], name);
  return address != nullptr ? TokenOf(slot, address) : 0;
}

// The words after the token are the arguments; more than the platform's
// call table takes is refused, as is a call without even a token.
uint32_t DllCall(BuiltinArgs args) {
  int words = CurrentContext != nullptr ? PushedWords(CurrentContext) : 0;
  uint32_t token = args.word(0);
  if (words == 0 || token == 0 || token > g_exports.size() || g_exports[token - 1].address == nullptr) return 0;
  int count = words - 1;
  if (count > kMaxExportArguments) return 0;
  int32_t values[kMaxExportArguments];
  for (int k = 0; k < count; k++) values[k] = args.integer(k + 1);
  return static_cast<uint32_t>(CallExport(g_exports[token - 1].address, values, count));
}

const BuiltinBinding kBindings[] = {
    {BI_dll_load, DllLoad}, {BI_dll_unload, DllUnload}, {BI_dll_proc, DllProc}, {BI_dll_call, DllCall}};

}  // namespace

void BindExtensionBuiltins() { BindBuiltins(kBindings); }

void UnloadExtensions() {
  for (int slot = 0; slot < kModuleSlots; slot++)
    if (g_modules[slot] != nullptr) Unload(slot);
  g_exports.clear();
}

// The stop flag and the paused flag are host words outside script memory,
// so they have no script address to give: their slots hold 0.
extern "C" int32_t TamrisHostInformation(uint32_t *block) {
  if (block == nullptr) return 0;
  block[0] = 0;
  block[1] = 0;
  block[2] = kModuleToken;
  block[3] = FrameHasWindow() ? kFrameToken : 0;
  block[4] = static_cast<uint32_t>(Screen.width);
  block[5] = static_cast<uint32_t>(Screen.height);
  block[6] = static_cast<uint32_t>(Screen.depth);
  return 0;
}
