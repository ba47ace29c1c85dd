// The host folders that stand for the Windows shell's special folders, named
// by their CSIDL numbers, and for the Windows and system folders.
//
// Most have an XDG counterpart (user-dirs.dirs and the base folders). Those
// without one that games still write to (the Windows folder, where profile
// files without a folder live, the system folder, the common application
// data) are folders under the runtime's user data folder, made on first use:
//
//   Windows folder         USERDATA/Windows
//   system folder          USERDATA/Windows/System32
//   common app data (35)   USERDATA/ProgramData
//
// where USERDATA is UserDataFolder() ($XDG_DATA_HOME/tamris).
#pragma once

#include <string>

// The folder (host path without a trailing '/') for a CSIDL number; "" when
// the number has no counterpart or its folder does not exist. 36 and 37 are
// WindowsFolder() and SystemFolder().
std::string ShellFolder(int csidl);

// The stand-ins for the Windows folder and the system folder, created when
// missing; "" when they cannot be.
std::string WindowsFolder();
std::string SystemFolder();
