// The file, directory and INI built-ins: buffered streams, directory
// searches, folders and files with their attributes and times, and INI
// profiles. None of them reads archives or the data disc; names are CP932
// paths resolved from the current folder. Handlers run under BuiltinLock,
// which also guards the tables of streams and searches.
#pragma once

#include <string>

// The file INI built-ins use when a script passes no file name: the
// configuration file the window state is saved to (a host path).
void SetProfilePath(const std::string &hostPath);

// Binds the stream (fopen ... fputs), search (find_first ... find_close),
// folder and file (dir_getpath ... file_settime) and INI (ini_seti ...
// ini_gets) built-ins.
void BindFileSystemBuiltins();

// The parts, one per source file.
void BindStreamBuiltins();
void BindSearchBuiltins();
void BindFolderBuiltins();
void BindProfileBuiltins();
