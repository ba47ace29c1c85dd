// Script and game file names to host paths.
//
// Names inside the runtime are CP932, with `\` or `/` between components, and
// match files regardless of ASCII case, as on Windows. The host file system is
// case-sensitive and its names are UTF-8, or raw CP932 bytes for files copied
// from old media. ResolvePath walks a name one component at a time and takes,
// in each folder, the entry that matches it: the exact name first, then an
// entry equal to it regardless of case, in either encoding. A component that
// matches nothing keeps its own name (in UTF-8), so the result also names a
// file or folder about to be created.
//
// Folder listings are cached. A listing is read again when a name is not
// found in it and the folder has changed since, and ForgetFolder drops it at
// once; the runtime calls that after it creates, renames or deletes something.
#pragma once

#include <string>
#include <string_view>

// The host path of name. A relative name is looked up from base (a host
// folder; the current folder when empty) and the result starts with base; a
// name that starts with a separator is looked up from the root.
std::string ResolvePath(std::string_view name, std::string_view base = {});

// The folder a program or library named without a folder is looked for in
// first, before the current folder: the game's, as Windows looks in the
// program's own folder first.
void SetProgramFolder(const std::string &hostFolder);

// The host path of a program or library name: a name without a folder is
// the program folder's regular file of that name when there is one, else the
// name as ResolvePath takes it.
std::string ResolveProgramPath(std::string_view name);

// Drops the cached listing of a host folder.
void ForgetFolder(std::string_view hostFolder);

// Drops every cached listing; relative names are cached by their relative
// paths, so this must follow every change of the current folder.
void ForgetAllFolders();
