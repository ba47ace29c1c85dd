// The host folders that stand for the user folders a game asks Windows for.
#pragma once

#include <string>

// The user's documents folder: XDG_DOCUMENTS_DIR from
// $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config), with "$HOME" expanded,
// else $HOME; no trailing '/'. "" when neither is known.
std::string DocumentsFolder();

// Another folder of the user-dirs table (name such as "XDG_PICTURES_DIR"),
// read as DocumentsFolder reads its own; "" when the table does not name it.
std::string UserDirsEntry(const char *name);

// $HOME without a trailing '/'; "" when unset.
std::string HomeFolder();

// The XDG base folders: $XDG_DATA_HOME (default ~/.local/share),
// $XDG_CONFIG_HOME (~/.config) and $XDG_CACHE_HOME (~/.cache); a relative
// setting is invalid and ignored. "" when neither is known.
std::string DataHomeFolder();
std::string ConfigHomeFolder();
std::string CacheHomeFolder();

// The runtime's own per-user folder: DataHomeFolder() + "/tamris". Not created here.
std::string UserDataFolder();
