// Shell special folders as one table of CSIDL numbers and XDG folders.
#include "platform/shell_folders.h"

#include <string>

#include "platform/file_system.h"
#include "platform/user_folders.h"

namespace {

// A user-dirs folder, or what xdg-user-dir answers when the table does not
// name it: the home folder (for the desktop, Desktop in it).
std::string UserDir(const char *name, const char *underHome = "") {
  std::string folder = UserDirsEntry(name);
  if (!folder.empty()) return folder;
  std::string home = HomeFolder();
  return home.empty() ? "" : home + underHome;
}

std::string Under(const std::string &folder, const char *name) { return folder.empty() ? "" : folder + name; }

// A folder of our own under the user data folder, created when missing.
std::string StandIn(const char *name) {
  std::string folder = Under(UserDataFolder(), name);
  return !folder.empty() && MakeFolders(folder) ? folder : "";
}

std::string Desktop() { return UserDir("XDG_DESKTOP_DIR", "/Desktop"); }

struct ShellEntry {
  int csidl;
  std::string (*folder)();
};

constexpr ShellEntry kShellFolders[] = {
    {0, Desktop},                                                  // desktop
    {2, [] { return Under(DataHomeFolder(), "/applications"); }},  // programs
    {5, DocumentsFolder},                                          // personal
    {7, [] { return Under(ConfigHomeFolder(), "/autostart"); }},   // startup
    {12, DocumentsFolder},                                         // my documents
    {13, [] { return UserDir("XDG_MUSIC_DIR"); }},                 // my music
    {14, [] { return UserDir("XDG_VIDEOS_DIR"); }},                // my video
    {16, Desktop},                                                 // desktop directory
    {20, [] { return Under(DataHomeFolder(), "/fonts"); }},        // fonts
    {21, [] { return UserDir("XDG_TEMPLATES_DIR"); }},             // templates
    {26, ConfigHomeFolder},                                        // application data
    {28, DataHomeFolder},                                          // local application data
    {32, CacheHomeFolder},                                         // internet cache
    {35, [] { return StandIn("/ProgramData"); }},                  // common application data
    {36, WindowsFolder},                                           // Windows
    {37, SystemFolder},                                            // system
    {39, [] { return UserDir("XDG_PICTURES_DIR"); }},              // my pictures
    {40, HomeFolder},                                              // profile
    {41, SystemFolder},                                            // 32-bit system
    {46, [] { return UserDir("XDG_PUBLICSHARE_DIR"); }},           // common documents
};

}  // namespace

std::string ShellFolder(int csidl) {
  for (const ShellEntry &entry : kShellFolders) {
    if (entry.csidl != csidl) continue;
    std::string folder = entry.folder();
    HostEntryInfo info;
    // The shell answers only for folders that exist.
    return !folder.empty() && StatEntry(folder, &info) && info.directory ? folder : "";
  }
  return "";
}

std::string WindowsFolder() { return StandIn("/Windows"); }

std::string SystemFolder() { return StandIn("/Windows/System32"); }
