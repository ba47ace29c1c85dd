// Running a script program as the runtime would, for the script tests:
// compile (measuring first), run main on a script thread until every thread
// has ended, and collect what it printed.
#pragma once

#include <string>
#include <vector>

// Runs name (opened from the current folder) and returns its output lines:
// one per log_out call, "ERROR : Error: ..." for runtime errors, and the
// compiler's diagnostics (UTF-8) as they would be shown.
std::vector<std::string> RunScript(const std::string &name);
