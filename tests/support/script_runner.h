// Running a game's script as a player would start it, for the script tests:
// `tamris OPTIONS --log - --entry NAME FOLDER`, standard output and standard
// error in one stream. RunProgram runs any program that way.
#pragma once

#include <string>
#include <vector>

struct ScriptRun {
  std::vector<std::string> lines;  // log lines and error texts, in the order written
  int status = -1;                 // the exit status; -1 when it had to be killed
};

struct ProgramRun {
  std::string output;     // standard output and standard error as written
  int status = -1;        // the exit status; -1 when it was killed or died of a signal
  bool timedOut = false;
};

// Runs words[0] (looked up on PATH when it has no slash) with the other words
// as its arguments, killing it after the given seconds.
ProgramRun RunProgram(const std::vector<std::string> &words, int seconds);

// Runs name in folder with the options, killing it after the given seconds;
// the launcher's words (e.g. prlimit and its limits) come before the program.
ScriptRun RunScript(const std::string &folder, const std::string &name,
                    const std::vector<std::string> &options = {"--headless"},
                    const std::vector<std::string> &launcher = {}, int seconds = 10);
