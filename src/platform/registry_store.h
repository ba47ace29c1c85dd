// The registry values a game sets, kept in a store of our own: the INI file
// registry.ini in the runtime's user data folder ($XDG_DATA_HOME/tamris),
// one section per key ("Control Panel\desktop"), so a game never changes
// the desktop's real settings.
#pragma once

#include <string>
#include <string_view>

// The store's host path; "" when there is no data folder.
std::string RegistryStorePath();

// Makes the store's folder when needed; false when there can be no store.
bool OpenRegistryStore();
// Sets one string value of a key (CP932 names and value).
bool WriteRegistryString(std::string_view key, std::string_view name, std::string_view value);
