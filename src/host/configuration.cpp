// The configuration keys as one table over HostConfig, and the layering of
// the configuration files.
#include "host/configuration.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "platform/host_file.h"
#include "platform/ini_profile.h"
#include "platform/path_resolver.h"
#include "platform/text.h"
#include "platform/user_folders.h"
#include "vm/host_config.h"

HostPaths Paths;

namespace {

struct IntKey {
  const char *section;
  const char *key;
  int32_t HostConfig::*field;
};

struct TextKey {
  const char *section;
  const char *key;
  std::span<char> (*field)(HostConfig &config);
};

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
    {"Window", "WindowWidth", &HostConfig::windowWidth},
    {"Window", "WindowHeight", &HostConfig::windowHeight},
    {"Screen", "Width", &HostConfig::width},
    {"Screen", "Height", &HostConfig::height},
    {"Screen", "Depth", &HostConfig::depth},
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
    {"Script", "ProgramSize", &HostConfig::programSize},
    {"Script", "StackSize", &HostConfig::stackSize},
    {"Script", "HeapSize", &HostConfig::heapSize},
};

constexpr TextKey kTextKeys[] = {
    {"General", "Company", [](HostConfig &c) { return std::span<char>(c.company); }},
    {"General", "Product", [](HostConfig &c) { return std::span<char>(c.product); }},
    {"General", "Title", [](HostConfig &c) { return std::span<char>(c.title); }},
    {"Drive", "CD-ROM", [](HostConfig &c) { return std::span<char>(c.cdRom); }},
    {"Drive", "CD-DIR", [](HostConfig &c) { return std::span<char>(c.cdDir); }},
    {"Script", "Load", [](HostConfig &c) { return std::span<char>(c.load); }},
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

// Sets the configuration path to the file and reads it.
void Layer(const std::string &path) {
  Paths.configPath = path;
  ReadConfigurationFile(path);
}

}  // namespace

void ReadConfigurationFile(const std::string &path) {
  for (const IntKey &k : kIntKeys) Config.*k.field = ReadProfileInt(path, k.section, k.key, Config.*k.field);
  for (const TextKey &k : kTextKeys) {
    std::span<char> buffer = k.field(Config);
    Store(buffer, ReadProfileString(path, k.section, k.key, buffer.data()));
  }
}

void ReadConfiguration() {
  Config = HostConfig{};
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
  size_t dir = std::strlen(Config.cdDir);
  if (dir > 0 && FolderPartLength(Config.cdDir) != dir && dir + 1 < sizeof Config.cdDir) {
    Config.cdDir[dir] = '\\';
    Config.cdDir[dir + 1] = '\0';
  }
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
