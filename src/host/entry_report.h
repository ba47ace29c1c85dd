// What start-up says on stderr when the entry script cannot be found: every
// place the file opener looked, and what FileSystem let it look at, so that
// a game whose scripts are plain files but whose configuration allows only
// archives shows why at once.
#pragma once

#include <string>

// Prints the explanation for the entry script name (CP932) in the script
// folder, unless the file opener finds it after all (then the failure was
// the script's own, which its diagnostics have told).
void ExplainMissingEntryScript(const std::string &scriptFolder, const std::string &name);
