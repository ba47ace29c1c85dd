// Running a game's script as a player would start it, for the script tests:
// `tamris OPTIONS --log - --entry NAME FOLDER`, standard output and standard
// error in one stream.
#pragma once

#include <string>
#include <vector>

struct ScriptRun {
  std::vector<std::string> lines;  // log lines and error texts, in the order written
  int status = -1;                 // the exit status; -1 when it had to be killed
};

// Runs name in folder with the options, killing it after ten seconds.
ScriptRun RunScript(const std::string &folder, const std::string &name,
                    const std::vector<std::string> &options = {"--headless"});
