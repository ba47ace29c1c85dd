// The registry store on the INI profile code.
#include "platform/registry_store.h"

#include <filesystem>
#include <system_error>

#include "platform/ini_profile.h"
#include "platform/user_folders.h"

// The data folder's path with registry.ini under it, or "" when UserDataFolder gives "", which
// every caller here tests before going on.
std::string RegistryStorePath() {
  std::string folder = UserDataFolder();
  return folder.empty() ? "" : folder + "/registry.ini";
}

// Only the parent folder is made; the INI file itself is left to the profile code. A folder that
// already exists gives no error, so this succeeds again.
bool OpenRegistryStore() {
  std::string path = RegistryStorePath();
  if (path.empty()) return false;
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  return !error;
}

// The path is found afresh on each write.
bool WriteRegistryString(std::string_view key, std::string_view name, std::string_view value) {
  std::string path = RegistryStorePath();
  return !path.empty() && WriteProfileString(path, key, name, value);
}
