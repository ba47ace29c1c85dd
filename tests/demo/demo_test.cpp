// The demo game played headless from replay files, as a player would get it
// (its archive and configuration): the action scene and the score table
// against pictures checked by eye, the settings kept in demo.ini, and the
// score file whole after the game is killed in the middle of saving.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "script_runner.h"
#include "temp_folder.h"
#include "x_server.h"

namespace fs = std::filesystem;

namespace {

// A private copy of the packed game with a replay beside it.
class DemoGame {
 public:
  explicit DemoGame(const std::string &replay) {
    for (const char *name : {"demo.bin", "demo.cfg"})
      fs::copy_file(fs::path(TAMRIS_DEMO_DIR) / name, folder_.path() / name);
    std::ofstream(folder_.path() / "replay.txt") << replay;
  }

  ProgramRun Run(int seconds) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    return RunProgram({TAMRIS_PROGRAM, "--headless", "--log", "-", folder_.path().string()}, seconds);
  }

  fs::path File(const std::string &name) const { return folder_.path() / name; }

 private:
  TempFolder folder_{"tamris-demo"};
};

std::string Contents(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The screenshot against tests/demo/golden/NAME (written there instead
// with TAMRIS_UPDATE_GOLDENS=1).
void ExpectLooksAsBefore(const fs::path &shot, const std::string &name) {
  const fs::path golden = fs::path(TAMRIS_DEMO_GOLDEN_DIR) / name;
  if (std::getenv("TAMRIS_UPDATE_GOLDENS") != nullptr) fs::copy_file(shot, golden, fs::copy_options::overwrite_existing);
  Picture got, expected;
  ASSERT_TRUE(ReadPngPicture(shot.string(), &got)) << shot;
  ASSERT_TRUE(ReadPngPicture(golden.string(), &expected)) << golden;
  ASSERT_EQ(got.width, expected.width);
  ASSERT_EQ(got.height, expected.height);
  int differ = 0;
  for (size_t i = 0; i < got.pixels.size(); ++i) differ += got.pixels[i] != expected.pixels[i];
  EXPECT_EQ(differ, 0) << name << ": pixels differ from the golden";
}

// From the title into a 600-frame game, steering left and right, to the
// score table; the same frames every run, whatever the machine's speed.
const char kPlay[] = R"(# title, a short game, the scores
0 seed 7
0 fast
0 length 600
30 press RETURN
100 hold RIGHT 50
170 hold LEFT 90
300 hold RIGHT 70
400 hold LEFT 40
250 shot action.png
720 shot scores.png
730 quit
)";

TEST(DemoGame, PlaysFromTheTitleToTheScores) {
  DemoGame game(kPlay);
  const ProgramRun run = game.Run(60);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("replay: frame 250 saved as action.png"), std::string::npos) << run.output;
  ExpectLooksAsBefore(game.File("action.png"), "action.png");
  ExpectLooksAsBefore(game.File("scores.png"), "scores.png");
  // The new best score is kept in the system file.
  EXPECT_EQ(fs::file_size(game.File("demo.dat")), 68u);
}

TEST(DemoGame, KeepsItsSettingsInItsIniFile) {
  // Down twice to the settings, music one step right (to MIDI), volume two
  // steps left, back.
  DemoGame game(R"(0 fast
10 press DOWN
12 press DOWN
14 press RETURN
30 press RIGHT
32 press DOWN
34 press LEFT
36 press LEFT
40 press ESCAPE
50 quit
)");
  const ProgramRun run = game.Run(30);
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string ini = Contents(game.File("demo.ini"));
  EXPECT_NE(ini.find("Music=2"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Volume=60"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Effects=1"), std::string::npos) << ini;
}

// The demo's own check word over the first 16 words of its 68-byte file.
bool WholeTable(const std::string &bytes) {
  if (bytes.size() != 68) return false;
  int32_t words[17];
  std::memcpy(words, bytes.data(), sizeof words);
  uint32_t sum = 0x1234567;
  for (int i = 0; i < 16; ++i) sum = sum * 31 + static_cast<uint32_t>(words[i]);
  return words[0] == 0x53544152 && static_cast<uint32_t>(words[16]) == sum;
}

TEST(DemoGame, ScoreFileStaysWholeWhenKilledWhileSaving) {
  DemoGame game("0 savestress\n");
  for (int kill = 0; kill < 4; ++kill) {
    const ProgramRun run = game.Run(1 + kill % 2);
    ASSERT_TRUE(run.timedOut) << "the game saves until it is killed: " << run.output;
    const std::string bytes = Contents(game.File("demo.dat"));
    ASSERT_TRUE(WholeTable(bytes)) << "after kill " << kill << ", " << bytes.size() << " bytes";
    int32_t points;
    std::memcpy(&points, bytes.data() + 4, 4);
    EXPECT_GT(points, 10) << "saved at least once";
  }
}

}  // namespace
