// tamris: runs a game.
#include <getopt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/startup.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

// Goes to standard error on a bad command line and to standard output for --help.
constexpr char kUsage[] =
    "usage: tamris [options] [GAMEDIR]\n"
    "Runs the game in GAMEDIR (default: this program's folder, under this program's name).\n"
    "\n"
    "  --name NAME         the game's base name: NAME.cfg, NAME.bin and the script folder NAME\n"
    "                      (default: the single *.cfg other than configure.cfg, else the single *.bin)\n"
    "  --entry FILE.c      the entry script, instead of the configuration's Load\n"
    "  --headless          no window, and sound into a silent output that keeps time; message\n"
    "                      boxes take their default button; the session ends when no script\n"
    "                      thread is left\n"
    "  --log FILE|-        write every log_out line to FILE (- for standard output) as UTF-8\n"
    "  --quit-after SECS   close the session after SECS seconds, without asking\n"
    "  --screenshot FILE   write the last frame shown to FILE (PNG) at exit\n"
    "  --sound-capture FILE  with --headless, write the sound output to FILE (WAV, 16-bit stereo)\n"
    "  --help              show this help\n"
    "  --version           show the version\n"
    "\n"
    "Exit status: 0; 1 when the game could not start (the entry script failed to compile,\n"
    "no window); 2 when a script stopped with a runtime error.\n";

// Values start at 1; getopt_long's '?' for an unknown option falls to the default case.
enum Option { kName = 1, kEntry, kHeadless, kLog, kQuitAfter, kScreenshot, kSoundCapture, kHelp, kVersion };

// Order has no effect; getopt_long needs the all-null row at the end.
const option kOptions[] = {
    {"name", required_argument, nullptr, kName},       {"entry", required_argument, nullptr, kEntry},
    {"headless", no_argument, nullptr, kHeadless},      {"log", required_argument, nullptr, kLog},
    {"quit-after", required_argument, nullptr, kQuitAfter}, {"help", no_argument, nullptr, kHelp},
    {"screenshot", required_argument, nullptr, kScreenshot}, {"version", no_argument, nullptr, kVersion},
    {"sound-capture", required_argument, nullptr, kSoundCapture},
    {nullptr, 0, nullptr, 0},
};

// The names of the files with the extension in folder, configure.cfg left
// out, in order.
std::vector<std::string> FilesNamed(const fs::path &folder, const std::string &extension) {
  std::vector<std::string> names;
  // With the error code, an unreadable folder gives an empty list instead of throwing.
  std::error_code error;
  for (const auto &entry : fs::directory_iterator(folder, error)) {
    const fs::path &path = entry.path();
    // extension() includes the dot, so callers pass ".cfg" or ".bin".
    if (entry.is_regular_file(error) && path.extension() == extension && path.filename() != "configure.cfg")
      names.push_back(path.filename());
  }
  // Sorted, so the warning lists candidates in a stable order.
  std::sort(names.begin(), names.end());
  return names;
}

// The game's name from its folder: the single *.cfg, else the single *.bin,
// else "tamris". When several files could have named it, says which and
// what was taken, so that a game started under the wrong name is no mystery.
std::string NameFromFolder(const fs::path &folder) {
  std::vector<std::string> configurations = FilesNamed(folder, ".cfg");
  // A single configuration wins even over several archives, and then no warning is given.
  if (configurations.size() == 1) return fs::path(configurations[0]).stem();
  std::vector<std::string> archives = FilesNamed(folder, ".bin");
  std::string name = archives.size() == 1 ? fs::path(archives[0]).stem().string() : "tamris";
  std::vector<std::string> candidates;
  // Several configurations are listed even when one archive then names the game: a.cfg, b.cfg and
  // c.bin give the name c and list a.cfg, b.cfg.
  if (configurations.size() > 1) candidates = configurations;
  if (archives.size() > 1) candidates.insert(candidates.end(), archives.begin(), archives.end());
  if (!candidates.empty()) {
    std::string list;
    for (const std::string &candidate : candidates) list += (list.empty() ? "" : ", ") + candidate;
    std::string taken = archives.size() == 1 ? name + " from " + archives[0] : "the default, " + name;
    std::fprintf(stderr, "tamris: more than one file could name the game (%s); took %s (--name NAME chooses)\n",
                 list.c_str(), taken.c_str());
  }
  return name;
}

// Without GAMEDIR, the program's own folder and name: through the name it
// was started by, so a symlink named after the game works.
void SelfFolderAndName(const char *argv0, HostOptions *options) {
  fs::path self = argv0;
  std::error_code error;
  // Only the folder part is made canonical, so for a symlink the folder is the link's own and the
  // stem still comes from the link's name.
  if (self.has_parent_path()) {
    options->gameFolder = fs::canonical(self.parent_path(), error).string();
  } else {
    // Started by a bare name through PATH: ProgramFile's path gives both the folder and the name.
    self = ProgramFile();
    options->gameFolder = self.parent_path().string();
  }
  options->baseName = self.stem().string();
}

bool ParseSeconds(const char *text, uint32_t *milliseconds) {
  char *end = nullptr;
  double seconds = std::strtod(text, &end);
  // Rejects empty text, trailing characters, zero, negatives and NaN (through !(seconds > 0)); the
  // 4e6-second cap keeps the milliseconds within uint32_t.
  if (end == text || *end != '\0' || !(seconds > 0) || seconds > 4e6) return false;
  *milliseconds = static_cast<uint32_t>(seconds * 1000 + 0.5);
  return true;
}

int Usage() {
  std::fputs(kUsage, stderr);
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  HostOptions options;
  std::string name;
  // The empty short-option string allows only long options; getopt_long also takes unambiguous
  // prefixes such as --head.
  for (int c; (c = getopt_long(argc, argv, "", kOptions, nullptr)) != -1;) {
    switch (c) {
      case kName:
        name = optarg;
        break;
      case kEntry:
        // HostOptions keeps the entry name in CP932; a name that cannot be represented ends the
        // run with 1.
        if (!ConvertUtf8ToCp932(optarg, &options.entry)) {
          std::fprintf(stderr, "tamris: --entry %s: not representable in CP932\n", optarg);
          return 1;
        }
        break;
      case kHeadless:
        options.headless = true;
        break;
      case kLog:
        options.log = optarg;
        break;
      case kQuitAfter:
        // A bad seconds value prints the usage and exits with 1.
        if (!ParseSeconds(optarg, &options.session.quitAfter)) return Usage();
        break;
      case kScreenshot:
        // Named from where the player stands; the game runs in its own folder.
        options.screenshot = fs::absolute(optarg).string();
        break;
      case kSoundCapture:
        // Made absolute now, before RunHost changes into the game folder.
        options.soundCapture = fs::absolute(optarg).string();
        break;
      case kHelp:
        std::fputs(kUsage, stdout);
        return 0;
      case kVersion:
        // TAMRIS_VERSION must be a string literal, joined to the text at compile time.
        std::puts("tamris " TAMRIS_VERSION);
        return 0;
      default:
        return Usage();
    }
  }
  // At most one GAMEDIR; more is a usage error.
  if (argc - optind > 1) return Usage();
  if (optind < argc) {
    std::error_code error;
    // canonical fails for a path that does not exist; the error test catches that, and
    // is_directory rejects a file.
    fs::path folder = fs::canonical(argv[optind], error);
    if (error || !fs::is_directory(folder)) {
      std::fprintf(stderr, "tamris: %s: not a folder\n", argv[optind]);
      return 1;
    }
    options.gameFolder = folder.string();
    // --name takes precedence over the folder's files.
    options.baseName = !name.empty() ? name : NameFromFolder(folder);
  } else {
    SelfFolderAndName(argv[0], &options);
    // Without GAMEDIR, --name replaces only the base name; the folder stays the program's own.
    if (!name.empty()) options.baseName = name;
  }
  // HostOptions needs the folder to end in '/', which canonical paths lack: /games/x becomes
  // /games/x/.
  if (options.gameFolder.empty() || options.gameFolder.back() != '/') options.gameFolder += '/';
  return RunHost(options);
}
