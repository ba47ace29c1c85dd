// The configuration keys as one table over HostConfig, the layering of the
// configuration files, and the check of every value against what its key
// can mean.
#include "host/configuration.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <span>

#include "compiler/compiler.h"
#include "files/fast_file.h"
#include "graphics/graphics.h"
#include "graphics/sprites.h"
#include "platform/error_box.h"
#include "platform/host_file.h"
#include "platform/ini_profile.h"
#include "platform/path_resolver.h"
#include "platform/text.h"
#include "platform/user_folders.h"
#include "system/system_builtins.h"
#include "vm/script_settings.h"

HostConfig Config;
HostPaths Paths;

namespace {

// The values a key can mean are the multiples of step from low to high;
// any other falls back to the key's default.
struct IntKey {
  const char *section;
  const char *key;
  int32_t HostConfig::*field;
  int32_t low = INT32_MIN, high = INT32_MAX, step = 1;
};

struct TextKey {
  const char *section;
  const char *key;
  std::span<char> (*field)(HostConfig &config);
};

// A side of the screen or the window: what a texture can hold.
constexpr int32_t kMaxSide = 16384;
// Program images, stacks and the extern area live in the 4 GiB script
// memory; a stack must hold at least a few frames.
constexpr int32_t kMaxBlock = 1 << 30;
constexpr int32_t kMinStack = 1024;

constexpr IntKey kIntKeys[] = {
    {"General", "Inheritance", &HostConfig::inheritance},
    {"General", "DebugMode", &HostConfig::debugMode},
    {"General", "Error", &HostConfig::error},
    {"General", "MultiInstance", &HostConfig::multiInstance},
    {"General", "FileSystem", &HostConfig::fileSystem},
    {"Window", "Resize", &HostConfig::resize},
    {"Window", "RestoreBounds", &HostConfig::restoreBounds},
    {"Window", "WindowLeft", &HostConfig::windowLeft},
    {"Window", "WindowTop", &HostConfig::windowTop},
    {"Window", "WindowWidth", &HostConfig::windowWidth, 0, kMaxSide},
    {"Window", "WindowHeight", &HostConfig::windowHeight, 0, kMaxSide},
    {"Screen", "Width", &HostConfig::width, 1, kMaxSide},
    {"Screen", "Height", &HostConfig::height, 1, kMaxSide},
    {"Screen", "Depth", &HostConfig::depth, 8, 32, 8},
    {"Screen", "FullScreen", &HostConfig::fullScreen},
    {"Screen", "FixedAspectRatio", &HostConfig::fixedAspectRatio},
    {"Screen", "Smoothing", &HostConfig::smoothing},
    {"System", "MultiThreading", &HostConfig::multiThreading},
    {"System", "Direct3D", &HostConfig::direct3D},
    {"System", "DirectSound", &HostConfig::directSound},
    {"System", "DirectMusic", &HostConfig::directMusic},
    {"System", "DirectInput", &HostConfig::directInput},
    {"System", "Net", &HostConfig::net},
    {"Drive", "CD", &HostConfig::cd},
    {"Option", "GlobalFocus", &HostConfig::globalFocus},
    {"Option", "GlobalSound", &HostConfig::globalSound},
    {"Option", "Confirmation", &HostConfig::confirmation},
    {"Script", "ProgramSize", &HostConfig::programSize, 0, kMaxBlock},
    {"Script", "StackSize", &HostConfig::stackSize, kMinStack, kMaxBlock},
    {"Script", "HeapSize", &HostConfig::heapSize, 0, kMaxBlock},
};
constexpr size_t kIntKeyCount = std::size(kIntKeys);

// Where each key's value came from, for the line that refuses it.
struct Origin {
  std::string file;
  std::string text;  // CP932, as written
};
Origin g_origins[kIntKeyCount];

constexpr TextKey kTextKeys[] = {
    {"General", "Company", [](HostConfig &c) { return std::span<char>(c.company); }},
    {"General", "Product", [](HostConfig &c) { return std::span<char>(c.product); }},
    {"General", "Title", [](HostConfig &c) { return std::span<char>(c.title); }},
    {"Drive", "CD-ROM", [](HostConfig &c) { return std::span<char>(c.cdRom); }},
    {"Drive", "CD-DIR", [](HostConfig &c) { return std::span<char>(c.cdDir); }},
    {"Script", "Load", [](HostConfig &c) { return std::span<char>(c.load); }},
    {"System", "SoundFont", [](HostConfig &c) { return std::span<char>(c.soundFont); }},
};

// Copies text into a NUL-terminated buffer, cut to fit.
void Store(std::span<char> buffer, std::string_view text) {
  size_t n = std::min(text.size(), buffer.size() - 1);
  std::memcpy(buffer.data(), text.data(), n);
  buffer[n] = '\0';
}

// One folder name under the documents folder: created when missing. A name
// that would reach elsewhere (a separator, "." or "..") fails the step.
bool EnterFolder(std::string *path, const char *cp932) {
  std::string name;
  if (!ConvertCp932ToUtf8(cp932, &name) || name == "." || name == ".." ||
      name.find_first_of("/\\") != std::string::npos)
    return false;
  *path += "/" + name;
  return CreateFolder(*path);
}

// "from 1 to 16384", "a multiple of 8 from 8 to 32".
std::string Range(const IntKey &k) {
  std::string range = "from " + std::to_string(k.low) + " to " + std::to_string(k.high);
  return k.step > 1 ? "a multiple of " + std::to_string(k.step) + " " + range : range;
}

// A value a key cannot mean (Width=0, Depth=7, text where a number belongs)
// falls back to the key's default, with a line saying so: nothing later
// has to guard against it.
void CheckValues() {
  const HostConfig defaults;
  for (size_t i = 0; i < kIntKeyCount; i++) {
    const IntKey &k = kIntKeys[i];
    int32_t value = Config.*k.field;
    if (value >= k.low && value <= k.high && value % k.step == 0) continue;
    const Origin &origin = g_origins[i];
    std::fprintf(stderr, "tamris: %s: [%s] %s=%s is not %s; %d is used\n", origin.file.c_str(), k.section, k.key,
                 Cp932ToUtf8(origin.text).c_str(), Range(k).c_str(), defaults.*k.field);
    Config.*k.field = defaults.*k.field;
  }
}

// Sets the configuration path to the file and reads it.
void Layer(const std::string &path) {
  Paths.configPath = path;
  ReadConfigurationFile(path);
}

}  // namespace

void ReadConfigurationFile(const std::string &path) {
  for (size_t i = 0; i < kIntKeyCount; i++) {
    const IntKey &k = kIntKeys[i];
    std::string text = ReadProfileString(path, k.section, k.key, "");
    if (!text.empty()) g_origins[i] = {path, std::move(text)};
    Config.*k.field = ReadProfileInt(path, k.section, k.key, Config.*k.field);
  }
  for (const TextKey &k : kTextKeys) {
    std::span<char> buffer = k.field(Config);
    Store(buffer, ReadProfileString(path, k.section, k.key, buffer.data()));
  }
}

void ReadConfiguration() {
  Config = HostConfig{};
  for (Origin &origin : g_origins) origin = {};
  std::string base;
  if (!ConvertUtf8ToCp932(Paths.baseName, &base)) base = Paths.baseName;
  Layer(ResolvePath(base + ".cfg", Paths.gameFolder));
  if (Config.inheritance != 0) Layer(ResolvePath("configure.cfg", Paths.gameFolder));
  if (Config.inheritance != 0 && Config.company[0] != '\0' && Config.product[0] != '\0') {
    std::string folder = DocumentsFolder();
    if (!folder.empty() && EnterFolder(&folder, Config.company) && EnterFolder(&folder, Config.product))
      Layer(folder + "/configure.cfg");
  }
  if ((Config.fileSystem & 3) == 0) Config.fileSystem = 3;
  CheckValues();
  size_t dir = std::strlen(Config.cdDir);
  if (dir > 0 && FolderPartLength(Config.cdDir) != dir && dir + 1 < sizeof Config.cdDir) {
    Config.cdDir[dir] = '\\';
    Config.cdDir[dir + 1] = '\0';
  }
}

void ConfigureSubsystems() {
  SetErrorLevel(static_cast<unsigned>(Config.error));
  SetCollectDiagnostics(Config.error != 0);
  SetFileSources(Config.fileSystem, Config.cdDir);
  ScriptConfig = {Config.programSize, Config.stackSize, Config.debugMode != 0};
  Screen = {Config.width, Config.height, Config.depth, Config.multiThreading != 0};
  Switches.globalFocus.store(Config.globalFocus);
  Switches.globalSound.store(Config.globalSound);
  Smoothing.store(Config.smoothing);
}

void ChooseEntryScript() {
  std::string_view load = Config.load;
  if (load.empty()) {
    std::string base;
    if (!ConvertUtf8ToCp932(Paths.baseName, &base)) base = Paths.baseName;
    Paths.scriptFolder = base + "\\";
    Paths.entryScript = "main.c";
    return;
  }
  size_t folder = FolderPartLength(load);
  Paths.scriptFolder = load.substr(0, folder);
  Paths.entryScript = load.substr(folder);
}

void SaveWindowState(bool fullScreen) {
  const std::string &path = Paths.configPath;
  WriteProfileString(path, "Screen", "FullScreen", fullScreen ? "1" : "0");
  bool keep = Config.restoreBounds != 0;
  const std::pair<const char *, int32_t> bounds[] = {
      {"WindowLeft", Config.windowLeft},
      {"WindowTop", Config.windowTop},
      {"WindowWidth", Config.windowWidth},
      {"WindowHeight", Config.windowHeight},
  };
  for (const auto &[key, value] : bounds) WriteProfileString(path, "Window", key, keep ? std::to_string(value) : "0");
}
