// log_out and log_clear: the Debug Output window and the log file.
#pragma once

#include <string>

// Every log_out line also goes to this file ("-": standard output) as UTF-8,
// with or without DebugMode. False when the file cannot be opened.
bool OpenLog(const std::string &path);
void CloseLog();

void BindDebugBuiltins();
