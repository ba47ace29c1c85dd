// log_out and log_clear: the Debug Output window and the log file, which
// also get the line saying where a script failed.
#pragma once

#include <string>
#include <string_view>

// Every log_out line also goes to this file ("-": standard output) as UTF-8,
// with or without DebugMode. False when the file cannot be opened.
bool OpenLog(const std::string &path);
void CloseLog();

// The line that says where a script failed, which stderr has already: into
// the log file and the Debug Output list. A log on the standard output
// leaves it out, since that usually shares the terminal or pipe with stderr.
void LogErrorWhere(std::string_view line);

void BindDebugBuiltins();
