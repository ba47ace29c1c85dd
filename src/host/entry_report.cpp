// The explanation of an entry script that cannot be found, from a traced
// search of the file opener.
#include "host/entry_report.h"

#include <cstdio>

#include "files/fast_file.h"
#include "host/configuration.h"
#include "platform/file_system.h"
#include "platform/path_resolver.h"
#include "platform/text.h"

namespace {

// Both archive kinds count here, the one in the game folder and the one on the data disc. The
// result chooses the wording for an unreadable step and records whether any archive was tried at
// all.
bool InArchive(const FileSearchStep &step) {
  return step.source == FileSearchStep::kArchive || step.source == FileSearchStep::kDiscArchive;
}

// "  archive quest.bin: no member main.c"
std::string StepLine(const FileSearchStep &step) {
  // Indexed by step.source, so these four strings must follow the order of the source values:
  // plain file, plain file on disc, archive, archive on disc.
  static const char *const kSources[] = {"plain file ", "plain file on the data disc ", "archive ",
                                         "archive on the data disc "};
  std::string line = "  " + std::string(kSources[step.source]) + step.hostPath + ": ";
  switch (step.outcome) {
    case FileSearchStep::kOpened:
      return line + "found\n";
    case FileSearchStep::kMissing:
      return line + "no such file\n";
    case FileSearchStep::kUnreadable:
      return line + (InArchive(step) ? "cannot be read as an archive\n" : "there, but cannot be read\n");
    case FileSearchStep::kNoMember:
      return line + "no member " + Cp932ToUtf8(step.member) + "\n";
  }
  // An outcome outside the four cases still prints its source and path, with no verdict.
  return line + "\n";
}

}  // namespace

// The report is only for the person starting the game; it goes to stderr and changes nothing.
void ExplainMissingEntryScript(const std::string &scriptFolder, const std::string &name) {
  FileSearch search;
  // Repeats the opener's search with tracing; a hit means the script exists and the start-up
  // failure came from the script itself, so nothing is printed.
  if (TraceFastFile(scriptFolder + name, &search) != nullptr) return;
  const int fileSystem = Config.fileSystem;
  std::string text =
      "tamris: cannot find the entry script " + Cp932ToUtf8(name) +
      (scriptFolder.empty() ? " (no script folder; " : " in the script folder " + Cp932ToUtf8(scriptFolder) + " (") +
      "game folder " + Paths.gameFolder + ")\n";
  // Plain files were not searched because FileSystem lacks bit 1, e.g. FileSystem=1. A plain
  // script that exists is the likeliest cause, so it is checked on the host path directly.
  if (!search.plainFiles) {
    // The likeliest mistake: the scripts are plain files, the game allows archives only.
    const std::string plain = ResolvePath(scriptFolder + name);
    HostEntryInfo info;
    text += StatEntry(plain, &info) ? "  plain file " + plain + ": there, but not looked at"
                                    : std::string("  plain files: not looked at");
    text += ", FileSystem=" + std::to_string(fileSystem) + " allows archives only (FileSystem=3 allows both)\n";
  }
  bool archiveTried = false;
  // One line per place tried, in the order the opener tried them.
  for (const FileSearchStep &step : search.steps) {
    text += StepLine(step);
    archiveTried |= InArchive(step);
  }
  // Archives were off, e.g. FileSystem=2; or they were allowed but no archive step was recorded,
  // so there was no archive to open.
  if (!search.archives)
    text += "  archives: not looked in, FileSystem=" + std::to_string(fileSystem) +
            " allows plain files only (FileSystem=3 allows both)\n";
  else if (!archiveTried)
    text += "  archives: none to look in; an archive NAME.bin holds the files under the folder NAME\\\n";
  // Built whole and written with one call, so its lines stay together on stderr.
  std::fputs(text.c_str(), stderr);
}
