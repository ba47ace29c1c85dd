// The harness: one temporary folder per file of programs holding the game
// (the script, configure.cfg, the game header) and the C rendering. A file
// whose two outputs differ is split: each program that differs on its own is
// a finding, kept with both renderings and both outputs.
#include "harness.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "generator.h"
#include "render.h"
#include "script_runner.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Each native run gets 20 s, the compile before it three times that (60 s), and the script run six
// times the native limit.
constexpr int kNativeSeconds = 20;
constexpr int kScriptSeconds = 120;
// Written verbatim as configure.cfg beside every script, with "\r\n" line ends kept by the binary
// write in WriteFile.
constexpr const char *kConfiguration = "[General]\r\nError=2\r\nFileSystem=3\r\n";

// The two runs of one file. When failure is set, script may be left unrun, so read it only after
// checking why the run failed.
struct Outcome {
  ProgramRun script, native;
  std::string failure;  // empty when both ran and agreed
};

// Splits on '\n' only: a final newline adds no empty line, and a '\r' would stay at the end of its
// line.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void WriteFile(const fs::path &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

// These four names are exactly the ones KeepFinding copies back. Run passes dt.c to the runtime as
// --entry and compiles reference.c.
void WriteGame(const fs::path &folder, const std::string &script, const std::string &c) {
  fs::create_directories(folder);
  WriteFile(folder / "dt.c", script);
  WriteFile(folder / "configure.cfg", kConfiguration);
  fs::copy_file(DIFFTEST_SDK_HEADER, folder / "tamris.h", fs::copy_options::overwrite_existing);
  WriteFile(folder / "reference.c", c);
}

// A timeout is reported even though the run also carries a status.
std::string Describe(const ProgramRun &run) {
  if (run.timedOut) return "timed out";
  return "exit status " + std::to_string(run.status);
}

// The first line where the two outputs part, for the report.
std::string FirstDifference(const std::string &script, const std::string &native) {
  std::vector<std::string> a = Lines(script), b = Lines(native);
  for (size_t i = 0; i < a.size() || i < b.size(); ++i) {
    std::string x = i < a.size() ? a[i] : "<end>", y = i < b.size() ? b[i] : "<end>";
    if (x != y) return "line " + std::to_string(i + 1) + ": script \"" + x + "\", C \"" + y + "\"";
  }
  return "";
}

// Compiles the C rendering first. If that fails, native holds the compiler's run and the script is
// never started.
Outcome Run(const HarnessOptions &options, const fs::path &folder) {
  Outcome outcome;
  std::vector<std::string> compile = {options.cc};
  compile.insert(compile.end(), options.cflags.begin(), options.cflags.end());
  compile.insert(compile.end(), {"-o", (folder / "reference").string(), (folder / "reference.c").string()});
  ProgramRun cc = RunProgram(compile, kNativeSeconds * 3);
  if (cc.status != 0) {
    outcome.native = cc;
    outcome.failure = "the C rendering does not compile: " + cc.output.substr(0, 400);
    return outcome;
  }
  outcome.native = RunProgram({(folder / "reference").string()}, kNativeSeconds);
  outcome.script = RunProgram({options.tamris, "--headless", "--log", "-", "--entry", "dt.c", folder.string()},
                              kScriptSeconds);
  // The checks come in order, so a native failure hides a script failure, and a mismatch is
  // reported only when both exited with status 0.
  if (outcome.native.status != 0)
    outcome.failure = "the C program failed: " + Describe(outcome.native);
  else if (outcome.script.status != 0)
    outcome.failure = "the script failed: " + Describe(outcome.script) + "; " +
                      FirstDifference(outcome.script.output, outcome.native.output);
  else if (outcome.script.output != outcome.native.output)
    outcome.failure = "outputs differ at " + FirstDifference(outcome.script.output, outcome.native.output);
  return outcome;
}

// Output lines of each program, split at the "program K" markers.
std::vector<std::string> Chunks(const std::string &output, size_t count) {
  std::vector<std::string> chunks(count);
  int current = -1;
  for (const std::string &line : Lines(output)) {
    if (line.rfind("program ", 0) == 0) {
      current = std::atoi(line.c_str() + 8);
      continue;
    }
    if (current >= 0 && static_cast<size_t>(current) < count) chunks[static_cast<size_t>(current)] += line + "\n";
  }
  return chunks;
}

// Whether program k of the file ran to its end the same way on both sides.
bool Agrees(const Outcome &outcome, size_t k, size_t count) {
  std::vector<std::string> a = Chunks(outcome.script.output, count), b = Chunks(outcome.native.output, count);
  std::string next = "program " + std::to_string(k + 1) + "\n";
  bool finished = k + 1 == count ? outcome.script.status == 0
                                 : outcome.script.output.find(next) != std::string::npos;
  return finished && outcome.native.status == 0 && a[k] == b[k];
}

// One folder per seed, overwritten on a rerun. Each output file ends with its bracketed status
// line, and finding.txt holds the failure and the --emit command that rebuilds the program.
void KeepFinding(const HarnessOptions &options, uint64_t seed, const fs::path &from, const Outcome &outcome) {
  fs::path folder = fs::path(options.findings) / ("seed-" + std::to_string(seed));
  fs::create_directories(folder);
  for (const char *name : {"dt.c", "configure.cfg", "tamris.h", "reference.c"})
    fs::copy_file(from / name, folder / name, fs::copy_options::overwrite_existing);
  WriteFile(folder / "script.out", outcome.script.output + "[" + Describe(outcome.script) + "]\n");
  WriteFile(folder / "reference.out", outcome.native.output + "[" + Describe(outcome.native) + "]\n");
  WriteFile(folder / "finding.txt", "seed " + std::to_string(seed) + "\n" + outcome.failure + "\n" +
                                        "regenerate: difftest --emit " + std::to_string(seed) + " FOLDER\n");
}

// The kind of a failure, the same for a program and its reductions.
std::string Kind(const Outcome &outcome) {
  // C failures are keyed by the first 40 characters of the message. Script failures are keyed by
  // the first line starting with "ERROR", cut after ") : ". For example, "ERROR x(3) : bad" gives
  // "script: bad".
  if (outcome.failure.empty()) return "";
  if (outcome.native.status != 0) return "C: " + outcome.failure.substr(0, 40);
  if (outcome.script.status != 0) {
    if (outcome.script.timedOut) return "script timed out";
    for (const std::string &line : Lines(outcome.script.output)) {
      if (line.rfind("ERROR", 0) != 0) continue;
      size_t at = line.find(") : ");
      return "script: " + (at == std::string::npos ? line : line.substr(at + 4));
    }
    return "script exit status " + std::to_string(outcome.script.status);
  }
  return "mismatch";
}

}  // namespace

std::string CheckProgram(const HarnessOptions &options, const Program &program, std::string *detail) {
  TempFolder temp("difftest");
  WriteGame(temp.path(), RenderScript({&program}), RenderC({&program}));
  Outcome outcome = Run(options, temp.path());
  if (detail != nullptr) *detail = outcome.failure;
  return Kind(outcome);
}

void WriteProgram(const Program &program, const std::string &folder) {
  WriteGame(folder, RenderScript({&program}), RenderC({&program}));
}

// Generates every program before running any. Consecutive programs are then packed greedily into
// files.
BatchResult RunBatch(const HarnessOptions &options, const std::vector<uint64_t> &seeds) {
  BatchResult result;
  std::vector<Program> programs;
  programs.reserve(seeds.size());
  for (uint64_t seed : seeds) programs.push_back(GenerateProgram(seed));

  // Files of programs that stay under the compiler's label limit.
  size_t first = 0;
  while (first < programs.size()) {
    size_t end = first;
    int labels = 0;
    std::vector<const Program *> group;
    // A file always takes its first program, even one whose estimate alone exceeds the budget. For
    // example, with a budget of 7500 and estimates 3000, 3000 and 2000, the third would bring the
    // total to 8000, so it starts the next file.
    while (end < programs.size() && (group.empty() || labels + EstimateLabels(programs[end]) <= options.labelBudget)) {
      labels += EstimateLabels(programs[end]);
      group.push_back(&programs[end++]);
    }
    TempFolder temp("difftest");
    WriteGame(temp.path(), RenderScript(group), RenderC(group));
    Outcome outcome = Run(options, temp.path());
    result.programs += static_cast<int>(group.size());
    if (!outcome.failure.empty()) {
      bool any = false;
      for (size_t k = 0; k < group.size(); ++k) {
        // In a multi-program file, only programs that did not agree are rerun alone. A one-program
        // file reuses its outcome and keeps its finding from the file's own folder.
        if (group.size() > 1 && Agrees(outcome, k, group.size())) continue;
        const Program &program = *group[k];
        TempFolder alone("difftest");
        WriteGame(alone.path(), RenderScript({&program}), RenderC({&program}));
        Outcome single = group.size() > 1 ? Run(options, alone.path()) : outcome;
        // A program that passes alone is not a finding.
        if (single.failure.empty()) continue;
        any = true;
        result.mismatches.push_back(program.seed);
        KeepFinding(options, program.seed, group.size() > 1 ? alone.path() : temp.path(), single);
        result.messages.push_back("seed " + std::to_string(program.seed) + ": " + single.failure);
      }
      // When no program fails alone, the whole file is kept under its first seed and reported with
      // its seed range.
      if (!any) {
        result.batchOnly = true;
        KeepFinding(options, group.front()->seed, temp.path(), outcome);
        result.messages.push_back("file of seeds " + std::to_string(group.front()->seed) + ".." +
                                  std::to_string(group.back()->seed) + ": " + outcome.failure);
      }
    }
    first = end;
  }
  return result;
}
