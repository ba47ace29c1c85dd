// getsystem and setsystem: thirteen named variables, the live state of the
// display, the desktop, the operating system and the runtime's switches.
#include <atomic>
#include <string_view>

#include "graphics/graphics.h"
#include "graphics/plane.h"
#include "graphics/sprites.h"
#include "platform/frame_window.h"
#include "platform/service_queue.h"
#include "platform/text.h"
#include "system/system_builtins.h"
#include "vm/builtins.h"

// Maps the name a script passes to getsystem or setsystem onto a getter and an optional setter in
// one fixed table. Find reads the name from script memory and compares it case-insensitively. An
// unknown name, or a set on a row with no setter, yields 0. Only fullscreen, global_focus,
// global_sound, color_mapping and smoothing accept writes.
SystemSwitches Switches;

namespace {

constexpr uint32_t kFullScreenService = 1224;

// The version a game sees: Windows 10 22H2, of the NT family.
constexpr int32_t kPlatformNt = 2;
constexpr int32_t kMajorVersion = 10;
constexpr int32_t kMinorVersion = 0;
constexpr int32_t kBuildNumber = 19045;

int32_t FullScreen() {
  // The frame state is queried on the UI thread and reduced to 0 or 1.
  return RunOnUiThread([] { return FrameFullScreen() ? 1 : 0; });
}

int32_t SetFullScreen(int32_t value) {
  int32_t on = value != 0 ? 1 : 0;
  // Any nonzero value means on. When the state already matches, no service request is sent and 0
  // is returned.
  if (FullScreen() == on) return 0;
  return SendService(kFullScreenService, static_cast<uint32_t>(on), 0);
}

// Without a desktop, it is taken to be the virtual screen in 32-bit colour.
DesktopMode Desktop() {
  DesktopMode mode{Screen.width, Screen.height, 32};
  ReadDesktopMode(&mode);
  return mode;
}

int32_t DesktopWidth() { return Desktop().width; }
int32_t DesktopHeight() { return Desktop().height; }
int32_t DesktopDepth() { return Desktop().depth; }
int32_t Platform() { return kPlatformNt; }
int32_t Major() { return kMajorVersion; }
int32_t Minor() { return kMinorVersion; }
int32_t Build() { return kBuildNumber; }

// Relaxed loads and stores: each switch is read and written on its own, with no ordering against
// other data.
template <std::atomic<int32_t> SystemSwitches::*Field>
int32_t GetSwitch() {
  return (Switches.*Field).load(std::memory_order_relaxed);
}

template <std::atomic<int32_t> SystemSwitches::*Field>
int32_t SetSwitch(int32_t value) {
  (Switches.*Field).store(value, std::memory_order_relaxed);
  // Setters report 1, which Setsystem hands back to the script unchanged.
  return 1;
}

// Graphics built-ins read it under BuiltinLock, as these run.
int32_t GetColorMapping() { return ColorMapping; }
int32_t SetColorMapping(int32_t value) {
  ColorMapping = value;
  return 1;
}

int32_t GetSmoothing() { return Smoothing.load(); }
int32_t SetSmoothing(int32_t value) {
  Smoothing.store(value);
  return 1;
}

struct Variable {
  const char *name;
  int32_t (*get)();
  int32_t (*set)(int32_t value);  // null: refused
};

// Find returns the first row whose name matches regardless of case, so "Width" finds width and a
// duplicate name would hide later rows.
constexpr Variable kVariables[] = {
    {"fullscreen", FullScreen, SetFullScreen},
    {"width", DesktopWidth, nullptr},
    {"height", DesktopHeight, nullptr},
    {"depth", DesktopDepth, nullptr},
    {"os_platform", Platform, nullptr},
    {"os_major", Major, nullptr},
    {"os_minor", Minor, nullptr},
    {"os_build", Build, nullptr},
    {"global_focus", GetSwitch<&SystemSwitches::globalFocus>, SetSwitch<&SystemSwitches::globalFocus>},
    {"global_sound", GetSwitch<&SystemSwitches::globalSound>, SetSwitch<&SystemSwitches::globalSound>},
    {"color_mapping", GetColorMapping, SetColorMapping},
    {"smoothing", GetSmoothing, SetSmoothing},
    {"sp_count", SpritesInUse, nullptr},
};

const Variable *Find(uint32_t nameAddress) {
  std::string_view name;
  // A name address outside committed script memory, or one with no terminating NUL there, matches
  // nothing.
  if (!ArenaString(nameAddress, &name)) return nullptr;
  for (const Variable &variable : kVariables)
    if (CompareCp932NoCase(name, variable.name) == 0) return &variable;
  return nullptr;
}

uint32_t Getsystem(BuiltinArgs args) {
  const Variable *variable = Find(args.word(0));
  // The signed result goes back as its bit pattern, so -1 becomes 0xFFFFFFFF. An unknown name
  // reads as 0, just like a variable whose value is 0.
  return variable != nullptr ? static_cast<uint32_t>(variable->get()) : 0;
}

uint32_t Setsystem(BuiltinArgs args) {
  const Variable *variable = Find(args.word(0));
  // Read-only rows and unknown names are refused alike with 0.
  if (variable == nullptr || variable->set == nullptr) return 0;
  return static_cast<uint32_t>(variable->set(args.integer(1)));
}

const BuiltinBinding kBindings[] = {{BI_getsystem, Getsystem}, {BI_setsystem, Setsystem}};

}  // namespace

void BindSystemVariableBuiltins() { BindBuiltins(kBindings); }
