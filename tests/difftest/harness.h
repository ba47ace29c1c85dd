// Runs generated programs both ways and compares what they print: the
// script through tamris, as a player would start it, and the C rendering
// compiled by a C compiler and run natively.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Program;

struct HarnessOptions {
  std::string tamris;         // the runtime under test
  std::string cc;             // the C compiler
  std::vector<std::string> cflags;
  std::string findings;       // where each finding's folder goes
  int labelBudget = 7500;     // estimated code labels per script file (the estimate runs high), under 8192
};

struct BatchResult {
  int programs = 0;
  std::vector<uint64_t> mismatches;  // seeds whose program differs when run alone
  bool batchOnly = false;            // the batch failed but no program alone did
  std::vector<std::string> messages; // one line per finding
};

// Generates and runs the programs of the seeds, several to a file.
BatchResult RunBatch(const HarnessOptions &options, const std::vector<uint64_t> &seeds);

// Runs one program both ways. Returns "" when both agree, else the kind of
// failure ("mismatch", the script's error text without its line, ...); the
// details go to detail.
std::string CheckProgram(const HarnessOptions &options, const Program &program, std::string *detail);

// Writes the script (with configure.cfg and the game header, ready for
// tamris) and the C rendering of one program into folder.
void WriteProgram(const Program &program, const std::string &folder);
