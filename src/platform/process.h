// Starting other programs and opening documents, as the Windows shell and
// program-start calls would, but never through a shell: a command line is
// split by the Windows rules into words that reach posix_spawnp as the
// argument vector, so no character of it is ever read by /bin/sh.
//
// A started child is waited for by a detached thread of its own (waitpid on
// its pid), so it never lingers as a zombie. That needs no SIGCHLD handler
// and never reaps a child that other code of the process waits for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The words of a command line (CP932), as CommandLineToArgvW splits one.
// The first word, the program, ends at the next space or tab, or, when it
// starts with a quote, at the next quote, and backslashes in it are plain
// characters. In the others, spaces and tabs outside quotes separate words;
// 2n backslashes before a quote become n and the quote opens or closes a
// quoted part; 2n+1 become n and a literal quote; other backslashes stay as
// they are; in a run of quotes every third one is literal (so "" inside a
// quoted part is a quote and ends the part). Double-byte characters are
// units: a trail byte 0x5C is no backslash. An empty line is one empty word.
std::vector<std::string> SplitCommandLine(std::string_view line);

// Starts the program of a command line (CP932) with its other words as its
// arguments (UTF-8). The program is found as Windows finds it: a name with a
// folder part, or one that exists in the current folder, through the path
// resolver; else on PATH. "x.exe" runs x when x exists. True when it started.
bool StartCommandLine(std::string_view line);

// Hands a file, folder or URL (CP932) to the desktop's opener, xdg-open.
// An existing file or folder is passed by its absolute host path; anything
// else only when it starts with a URL scheme ("http:", "mailto:", never a
// drive letter). The operation "explore" opens folders only; "open", "edit",
// an empty one and any other open the target. True when the opener started.
bool OpenWithDesktop(std::string_view operation, std::string_view target);
