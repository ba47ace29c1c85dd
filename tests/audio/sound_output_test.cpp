// What a player hears: scripts play sounds through the whole runtime and
// SDL's own audio path, whose `disk` driver writes the device output to a
// file (48 kHz stereo floats) that the tests measure: a tone's frequency,
// level and length, a loop without a gap, the pan law, a volume step in dB,
// a doubled frequency, and a 30-second Ogg stream from an archive that plays
// to its end, loops from its loop start and reports positions as heard.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "script_runner.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr double kRate = 48000;

void Put(std::ofstream &out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; i++) out.put(static_cast<char>(value >> (8 * i)));
}

// A 16-bit mono WAV of a sine (with another format tag: the same bytes
// claiming another encoding).
void WriteSine(const fs::path &path, uint32_t rate, double hertz, double seconds, double level, uint16_t tag = 1) {
  const uint32_t frames = static_cast<uint32_t>(rate * seconds);
  std::ofstream out(path, std::ios::binary);
  out << "RIFF";
  Put(out, 36 + frames * 2, 4);
  out << "WAVEfmt ";
  Put(out, 16, 4);
  Put(out, tag, 2), Put(out, 1, 2), Put(out, rate, 4), Put(out, rate * 2, 4), Put(out, 2, 2), Put(out, 16, 2);
  out << "data";
  Put(out, frames * 2, 4);
  for (uint32_t i = 0; i < frames; i++)
    Put(out, static_cast<uint16_t>(static_cast<int16_t>(std::lround(level * 32767 * std::sin(2 * M_PI * hertz * i / rate)))), 2);
}

struct Capture {
  std::vector<float> left, right;
};

Capture ReadCapture(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<float> frames;
  float pair[2];
  Capture c;
  while (in.read(reinterpret_cast<char *>(pair), sizeof pair)) {
    c.left.push_back(pair[0]);
    c.right.push_back(pair[1]);
  }
  return c;
}

// Stretches of sound in one channel: [start, end) frames, split by at least
// 100 ms of silence.
struct Stretch {
  size_t start, end;
  double Seconds() const { return (end - start) / kRate; }
};
std::vector<Stretch> Stretches(const std::vector<float> &s) {
  std::vector<Stretch> runs;
  const size_t gap = static_cast<size_t>(kRate / 10);
  size_t last = 0;
  bool open = false;
  for (size_t i = 0; i < s.size(); i++) {
    if (std::abs(s[i]) < 1e-3) continue;
    if (open && i - last < gap) {
      last = i;
      continue;
    }
    if (open) runs.back().end = last + 1;
    runs.push_back({i, i + 1});
    open = true;
    last = i;
  }
  if (open) runs.back().end = last + 1;
  return runs;
}

double Rms(const std::vector<float> &s, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; i++) sum += double(s[i]) * s[i];
  return std::sqrt(sum / double(to - from));
}

// Frequency by counting rising zero crossings over [from, to).
double Frequency(const std::vector<float> &s, size_t from, size_t to) {
  size_t first = 0, last = 0;
  int crossings = -1;
  for (size_t i = from + 1; i < to; i++)
    if (s[i - 1] < 0 && s[i] >= 0) {
      if (crossings < 0) first = i;
      last = i;
      crossings++;
    }
  return crossings > 0 ? crossings * kRate / double(last - first) : 0;
}

// The largest departure from a sine of angular step w over [from, to): a
// sine satisfies y[i-1] + y[i+1] = 2 cos(w) y[i], a gap or a jump does not.
double SineDeparture(const std::vector<float> &s, double hertz, size_t from, size_t to) {
  const double c = 2 * std::cos(2 * M_PI * hertz / kRate);
  double worst = 0;
  for (size_t i = from + 1; i + 1 < to; i++) worst = std::max(worst, std::abs(s[i - 1] + s[i + 1] - c * s[i]));
  return worst;
}

double Db(double ratio) { return 20 * std::log10(ratio); }

class SoundOutputTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder_ / "demo");
    fs::copy_file(TAMRIS_SDK_HEADER, folder_ / "demo" / "tamris.h");
    std::ofstream(folder_ / "demo.cfg") << "[General]\nFileSystem=3\nMultiInstance=1\n[Screen]\nWidth=64\nHeight=48\n";
  }

  // Runs the script with SDL's video on its dummy driver and its audio into
  // the capture file.
  ScriptRun Play(const std::string &script, int seconds) {
    std::ofstream(folder_ / "demo" / "main.c") << "#include \"tamris.h\"\n" << script;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", capture_.c_str(), 1);
    ScriptRun run = RunScript(folder_.string(), "demo\\main.c", {}, {}, seconds);
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    return run;
  }

  static std::string Joined(const ScriptRun &run) {
    std::string text;
    for (const std::string &line : run.lines) text += line + "\n";
    return text;
  }

  TempFolder temp_{"tamris-sound"};
  const fs::path folder_ = temp_.path();
  const fs::path capture_ = folder_ / "capture.raw";
};

// The channels' results, headless: refused channels and files, the
// scripts' scales for volume, pan and frequency read back, the nesting
// pause, positions and lengths, the margin, loop starts and effects.
TEST_F(SoundOutputTest, ChannelResults) {
  WriteSine(folder_ / "tone.wav", 44100, 1000, 0.5, 0.5);
  WriteSine(folder_ / "float.wav", 44100, 1000, 0.5, 0.5, 3);
  std::ofstream(folder_ / "broken.ogg") << "OggS" << std::string(200, 'x');
  fs::copy_file(TAMRIS_HELLO_MUSIC, folder_ / "music.ogg");
  std::ofstream(folder_ / "demo" / "main.c") << "#include \"tamris.h\"\n" << R"(
void main()
{
    char text[256];
    float echo[5];
    int a, b, c, d;
    a = snd_load(0, "tone.wav"); b = snd_load(64, "tone.wav"); c = snd_load(1, "float.wav"); d = snd_loads(1, "broken.ogg");
    log_out("load %d %d %d %d", a, b, c, d);
    snd_setvol(0, 150); a = snd_getvol(0); snd_setvol(0, 50); b = snd_getvol(0);
    snd_setvol(0, 0); c = snd_getvol(0); snd_setvol(0, 1); d = snd_getvol(0);
    log_out("volume %d %d %d %d", a, b, c, d);
    snd_setpan(0, 100); a = snd_getpan(0); snd_setpan(0, -50); b = snd_getpan(0); snd_setpan(0, 30); c = snd_getpan(0);
    log_out("pan %d %d %d", a, b, c);
    snd_setfreq(0, 50); a = snd_getfreq(0); snd_setfreq(0, 200000); b = snd_getfreq(0); snd_setfreq(0, 0); c = snd_getfreq(0);
    log_out("frequency %d %d %d %d", a, b, c, snd_getfreq(5));
    snd_setvol(0, 100); snd_setpan(0, 0);
    log_out("length %d, playing %d, position %d", snd_getlen(0), snd_isplay(0), snd_getpos(0));
    snd_play(0, 1); a = snd_isplay(0);
    snd_pause(0); snd_pause(0); snd_replay(0); b = snd_isplay(0);
    snd_replay(0); c = snd_isplay(0); snd_stop(0); d = snd_isplay(0);
    log_out("pause %d %d %d %d", a, b, c, d);
    snd_setmargin(1000); snd_load(2, "tone.wav");
    log_out("margin: length %d", snd_getlen(2));
    strcpy(text, "kept");
    a = snd_gettext(0, text); b = snd_setloop(0, 100); c = snd_setpos(0, 250);
    log_out("static: text %d %s, loop %d, position %d", a, text, b, c);
    echo[0] = 50; echo[1] = 50; echo[2] = 100; echo[3] = 100; *(int *)&echo[4] = 0;
    a = snd_setecho(0, echo); b = snd_setecho(64, echo); c = snd_setecho(0, 0); d = snd_setreverb(7, echo);
    log_out("effects %d %d %d %d", a, b, c, d);
    snd_setvol(-1, 50); snd_setpan(-1, -100);
    log_out("master %d %d", snd_getvol(-1), snd_getpan(-1));
    a = snd_loads(5, "music.ogg"); b = snd_gettext(5, text); c = snd_setpos(5, 1000); snd_play(5, 0);
    log_out("stream %d, text %d %s, position %d %d, length %d", a, b, text, c, snd_setpos(5, 0), snd_getlen(5));
    sleep(200);
    a = snd_getpos(5);
    log_out("after 200 ms from 1000 ms: %d", a >= 1150 && a <= 1300);
    a = snd_free(-1); b = snd_isplay(0); c = snd_getvol(0); d = snd_play(0, 0);
    log_out("freed %d %d %d %d", a, b, c, d);
}
)";
  ScriptRun run = RunScript(folder_.string(), "demo\\main.c", {"--headless"});
  ASSERT_EQ(run.status, 0) << Joined(run);
  const std::vector<std::string> expected = {
      "load 1 0 0 0",
      "volume 100 50 0 1",
      "pan 99 -49 29",
      "frequency 100 100000 44100 0",
      "length 500, playing 0, position 0",
      "pause 1 0 1 0",
      "margin: length 500",
      "static: text 0 kept, loop 0, position 1",
      "effects 1 0 1 0",
      "master 50 -99",
      "stream 1, text 1 Evening arpeggio - made for the Tamris hello game, position 1 0, length 16000",
      "after 200 ms from 1000 ms: 1",
      "freed 1 0 0 0",
  };
  EXPECT_EQ(run.lines, expected) << Joined(run);
}

// 16-bit stereo WAV frames as floats.
Capture ReadWaveCapture(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(44);
  Capture c;
  int16_t pair[2];
  while (in.read(reinterpret_cast<char *>(pair), sizeof pair)) {
    c.left.push_back(pair[0] / 32768.0f);
    c.right.push_back(pair[1] / 32768.0f);
  }
  return c;
}

// An echo set by a script, heard in the headless capture: the tone, and a
// copy at half the level (wet/dry 50 %) after the delay.
TEST_F(SoundOutputTest, AnEchoRepeatsTheSoundAfterItsDelay) {
  WriteSine(folder_ / "tone.wav", 48000, 1000, 0.2, 0.5);
  std::ofstream(folder_ / "demo" / "main.c") << "#include \"tamris.h\"\n" << R"(
void main()
{
    float echo[5];
    snd_setmargin(600);
    snd_load(0, "tone.wav");
    echo[0] = 50; echo[1] = 0; echo[2] = 300; echo[3] = 300; *(int *)&echo[4] = 0;
    snd_setecho(0, echo);
    sleep(100);
    snd_play(0, 0);
    while (snd_isplay(0)) sleep(5);
    sleep(100);
}
)";
  const fs::path wav = folder_ / "echo.wav";
  ScriptRun run = RunScript(folder_.string(), "demo\\main.c", {"--headless", "--sound-capture", wav.string()});
  ASSERT_EQ(run.status, 0) << Joined(run);
  Capture c = ReadWaveCapture(wav);
  std::vector<Stretch> heard = Stretches(c.left);
  ASSERT_EQ(heard.size(), 2u) << "the tone and its echo";
  EXPECT_NEAR((heard[1].start - heard[0].start) / kRate, 0.3, 0.002);
  EXPECT_NEAR(heard[0].Seconds(), 0.2, 0.003);
  EXPECT_NEAR(heard[1].Seconds(), 0.2, 0.003);
  EXPECT_NEAR(Db(Rms(c.left, heard[1].start + 480, heard[1].end - 480) / Rms(c.left, heard[0].start + 480, heard[0].end - 480)), 0, 0.2);
}

TEST_F(SoundOutputTest, ToneLoopPanVolumeAndFrequencyAsHeard) {
  WriteSine(folder_ / "tone.wav", 44100, 1000, 0.5, 0.5);
  WriteSine(folder_ / "loop.wav", 44100, 440, 0.1, 0.5);  // 44 whole periods: a seamless loop
  ScriptRun run = Play(R"(
void wait_end(int ch) { while (snd_isplay(ch)) sleep(5); sleep(300); }
void main()
{
    snd_load(0, "tone.wav");
    snd_load(1, "loop.wav");
    sleep(300);
    snd_play(0, 0); wait_end(0);                                   // as it is
    snd_setfreq(0, 88200); snd_play(0, 0); wait_end(0);            // twice as fast
    snd_setfreq(0, 0); snd_setvol(0, 50); snd_play(0, 0); wait_end(0);  // -10 dB
    snd_setvol(0, 100); snd_setpan(0, 100); snd_play(0, 0); wait_end(0); // right only
    snd_play(1, 1); sleep(1200); snd_stop(1); sleep(300);          // looped
    log_out("vol %d pan %d freq %d", snd_getvol(0), snd_getpan(0), snd_getfreq(0));
    exit();
}
)",
                       30);
  ASSERT_EQ(run.status, 0) << Joined(run);
  // Full right reads back as 99: 10000 hundredths of a decibel is not quite
  // silence on the left.
  EXPECT_NE(Joined(run).find("vol 100 pan 99 freq 44100\n"), std::string::npos) << Joined(run);
  Capture c = ReadCapture(capture_);
  std::vector<Stretch> left = Stretches(c.left), right = Stretches(c.right);
  ASSERT_EQ(right.size(), 5u);
  ASSERT_EQ(left.size(), 4u);  // the right-only tone is silent on the left
  const double full = 0.5 / std::sqrt(2.0);
  struct Expected {
    double seconds, hertz, db;
  } expected[] = {{0.5, 1000, 0}, {0.25, 2000, 0}, {0.5, 1000, -10}, {0.5, 1000, 0}};
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    const Stretch &r = right[i];
    EXPECT_NEAR(r.Seconds(), expected[i].seconds, 0.003);
    EXPECT_NEAR(Frequency(c.right, r.start, r.end), expected[i].hertz, 2);
    EXPECT_NEAR(Db(Rms(c.right, r.start + 480, r.end - 480) / full), expected[i].db, 0.1);
  }
  EXPECT_LT(Rms(c.left, right[3].start, right[3].end), 1e-4);
  // The loop: one unbroken sine for as long as it played.
  const Stretch &loop = right[4];
  EXPECT_GT(loop.Seconds(), 1.1);  // a dozen times round
  EXPECT_LT(SineDeparture(c.right, 440, loop.start + 48, loop.end - 48), 0.01);
}

TEST_F(SoundOutputTest, AStreamFromAnArchivePlaysToItsEndLoopsFromItsLoopStartAndReportsWhatIsHeard) {
  // 25 s at 440 Hz, then 5 s at 660 Hz, packed into data.bin.
  fs::create_directories(folder_ / "data");
  ProgramRun made = RunProgram({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=f=440:r=48000:d=25", "-f", "lavfi", "-i",
                                "sine=f=660:r=48000:d=5", "-filter_complex", "[0][1]concat=n=2:v=0:a=1", "-c:a",
                                "libvorbis", "-q:a", "2", (folder_ / "data" / "music.ogg").string()},
                               60);
  ASSERT_EQ(made.status, 0) << made.output;
  ProgramRun packed = RunProgram({TAMRIS_ARC_TOOL, "create", (folder_ / "data.bin").string(), (folder_ / "data").string()}, 30);
  ASSERT_EQ(packed.status, 0) << packed.output;
  fs::remove_all(folder_ / "data");
  WriteSine(folder_ / "beep.wav", 48000, 3000, 0.05, 0.5);
  ScriptRun run = Play(R"(
void main()
{
    int p;
    snd_loads(0, "data\\music.ogg"); snd_setpan(0, -100); snd_setloop(0, 25000);
    snd_load(1, "beep.wav"); snd_setpan(1, 100);
    log_out("length %d", snd_getlen(0));
    snd_play(0, 1);
    while ((p = snd_getpos(0)) < 10000) sleep(1);
    snd_play(1, 0);
    log_out("marker at %d", p);
    while (snd_getpos(0) < 29500) sleep(10);
    while (snd_getpos(0) >= 29500) sleep(10);
    log_out("wrapped to %d", snd_getpos(0));
    sleep(2000);
    exit();
}
)",
                       60);
  ASSERT_EQ(run.status, 0) << Joined(run);
  const std::string log = Joined(run);
  EXPECT_NE(log.find("length 30000\n"), std::string::npos) << log;
  int marker = -1, wrapped = -1;
  ASSERT_EQ(std::sscanf(log.c_str() + log.find("marker at"), "marker at %d", &marker), 1) << log;
  ASSERT_EQ(std::sscanf(log.c_str() + log.find("wrapped to"), "wrapped to %d", &wrapped), 1) << log;
  EXPECT_GE(wrapped, 25000);
  EXPECT_LT(wrapped, 26000);

  Capture c = ReadCapture(capture_);
  std::vector<Stretch> music = Stretches(c.left), beep = Stretches(c.right);
  ASSERT_EQ(music.size(), 1u);  // no gap anywhere, the loop included
  ASSERT_EQ(beep.size(), 1u);
  const size_t start = music[0].start;
  const auto at = [&](double seconds) { return start + static_cast<size_t>(seconds * kRate); };
  // A loaded machine's disk driver may fall behind the clock: only the
  // half second after the wrap is counted on.
  EXPECT_GT(music[0].Seconds(), 30.6);
  EXPECT_NEAR(Frequency(c.left, at(24.0), at(24.9)), 440, 2);
  EXPECT_NEAR(Frequency(c.left, at(25.1), at(29.9)), 660, 2);
  EXPECT_NEAR(Frequency(c.left, at(30.1), at(30.5)), 660, 2);  // from the loop start, not from the top
  // The beep started when the script read the position: it sounds where
  // the music then was, within 20 ms once the time a start takes to be
  // heard (one device block) is allowed for.
  const double heardAt = (beep[0].start - start) * 1000 / kRate;
  EXPECT_NEAR(heardAt - marker, 10.7, 20) << "marker " << marker << " ms, heard at " << heardAt << " ms";
}

}  // namespace
