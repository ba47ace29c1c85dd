// The host folders that stand for the user folders a game asks Windows for.
#pragma once

#include <string>

// The user's documents folder: XDG_DOCUMENTS_DIR from
// $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config), with "$HOME" expanded,
// else $HOME; no trailing '/'. "" when neither is known.
std::string DocumentsFolder();
