// MIDI music without a device: files loaded through the service messages
// from a temporary current folder, the mixer pulled by hand. The note's
// frame and pitch, the script's volume over the file's channel volumes,
// the nesting pause, repeat, stop, the neutral answers and the built-ins'
// argument placement.
#include "audio/midi_player.h"

#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "audio/mixer.h"
#include "builtin_call.h"
#include "files/fast_file.h"
#include "platform/message_box.h"
#include "platform/service_queue.h"
#include "platform/text.h"
#include "temp_folder.h"
#include "vm/arena.h"

namespace {

constexpr char kSoundFont[] = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr int kRate = 48000;
constexpr int kPlainFiles = 2;
// Below what a note sounds at, above the reverb's tail of music that was
// stopped (it outlives the synthesizer's reset) and its noise against
// denormals.
constexpr float kQuiet = 4e-3f;

using Bytes = std::vector<uint8_t>;

void Vlq(uint32_t value, Bytes *out) {
  Bytes bytes = {static_cast<uint8_t>(value & 0x7F)};
  while ((value >>= 7) != 0) bytes.insert(bytes.begin(), static_cast<uint8_t>(0x80 | (value & 0x7F)));
  out->insert(out->end(), bytes.begin(), bytes.end());
}

// A flute (nearly a sine) on channel 0 at channel volume 64, playing A4 from
// onMs to offMs, the file ending at endMs. Division 1000 at a second a
// quarter note makes a tick a millisecond.
Bytes OneNote(uint32_t onMs, uint32_t offMs, uint32_t endMs) {
  Bytes track = {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x00, 0xC0, 73, 0x00, 0xB0, 0x07, 64};
  const uint32_t times[] = {onMs, offMs - onMs, endMs - offMs};
  const Bytes events[] = {{0x90, 69, 100}, {0x80, 69, 0}, {0xFF, 0x2F, 0x00}};
  for (int i = 0; i < 3; i++) {
    Vlq(times[i], &track);
    track.insert(track.end(), events[i].begin(), events[i].end());
  }
  Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x03, 0xE8, 'M', 'T', 'r', 'k', 0, 0, 0};
  file.push_back(static_cast<uint8_t>(track.size()));
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

std::vector<float> Mix(int frames) {
  std::vector<float> out(2 * static_cast<size_t>(frames));
  MixFrames(out.data(), frames);
  return out;
}

float Peak(const std::vector<float> &out, size_t from, size_t to) {
  float peak = 0;
  for (size_t i = 2 * from; i < 2 * to; i++) peak = std::max(peak, std::abs(out[i]));
  return peak;
}

double Rms(const std::vector<float> &out, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; i++) sum += out[2 * i] * out[2 * i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

// The power of one frequency in the left channel.
double Goertzel(const std::vector<float> &out, size_t from, size_t to, double hertz) {
  const double c = 2 * std::cos(2 * M_PI * hertz / kRate);
  double s1 = 0, s2 = 0;
  for (size_t i = from; i < to; i++) {
    const double s = out[2 * i] + c * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}

int32_t Service(uint32_t message, uint32_t wParam = 0, uint32_t lParam = 0) {
  int32_t result = -1;
  EXPECT_TRUE(RunMidiService(message, wParam, lParam, &result));
  return result;
}

int ChannelVolume(int channel) {
  int value = -1;
  fluid_synth_get_cc(MidiSynth(), channel, 7, &value);
  return value;
}

// What the sequencer did, at which output frame: a status sent, or 0 for
// notes off at an end.
class Recorder final : public MidiOutput {
 public:
  void Send(const MidiEvent &event) override { log.push_back({frame, event.status}); }
  void Render(int32_t frames) override { frame += static_cast<uint64_t>(frames); }
  void NotesOff() override { log.push_back({frame, 0}); }

  std::vector<std::pair<uint64_t, int>> log;
  uint64_t frame = 0;
};

// At 48 kHz a millisecond is 48 frames: events at 0, 1 (two), 2.5 ms, the
// music 3 ms (144 frames) long, walked in calls of 100 frames.
TEST(MidiSequencerTest, SendsEachEventAtItsFrame) {
  MidiSequence sequence{{{0, 0xC0, 1, 0}, {1000, 0x90, 60, 100}, {1000, 0x80, 60, 0}, {2500, 0xE0, 0, 64}}, 3000};
  const std::vector<std::pair<uint64_t, int>> once = {{0, 0xC0}, {48, 0x90}, {48, 0x80}, {120, 0xE0}, {144, 0}};
  std::vector<std::pair<uint64_t, int>> looped = once;
  for (auto [frame, status] : once) looped.push_back({frame + 144, status});
  looped.push_back({288, 0xC0});
  for (bool repeat : {false, true}) {
    SCOPED_TRACE(repeat);
    MidiSequencer sequencer;
    sequencer.Start(sequence, kRate, repeat);
    Recorder out;
    for (int i = 0; i < 3; i++) sequencer.Advance(100, out);
    EXPECT_EQ(out.frame, 300u) << "every frame asked is rendered, after the end too";
    EXPECT_EQ(out.log, repeat ? looped : once);
    EXPECT_EQ(sequencer.ended(), !repeat);
    EXPECT_EQ(sequencer.position(), repeat ? 12u : 144u);
  }
}

// Music shorter than a call loops once a call, so it cannot spin.
TEST(MidiSequencerTest, ShortLoopsCannotSpin) {
  MidiSequence sequence{{{0, 0x90, 60, 100}}, 100};  // 4.8 frames: 4
  MidiSequencer sequencer;
  sequencer.Start(sequence, kRate, true);
  Recorder out;
  sequencer.Advance(256, out);
  const std::vector<std::pair<uint64_t, int>> expected = {{0, 0x90}, {4, 0}, {4, 0x90}, {8, 0}};
  EXPECT_EQ(out.log, expected);
  EXPECT_EQ(out.frame, 256u);
  EXPECT_FALSE(sequencer.ended());
  sequence.length = 0;
  sequencer.Start(sequence, kRate, true);
  sequencer.Advance(256, out);
  EXPECT_TRUE(sequencer.ended()) << "nothing to loop";
}

enum : uint32_t { kLoad = 1144, kFree, kPlay, kStop, kPause, kReplay, kSetVol, kGetVol, kIsPlay, kGetPos, kRepeat };

class MidiPlayerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    SetMixerRate(kRate);
    SetMasterVolume(0);
    StartMidi(kSoundFont);
  }
  static void TearDownTestSuite() { EndMidi(); }

  void SetUp() override {
    ASSERT_NE(MidiSynth(), nullptr);
    SetFileSources(kPlainFiles);
  }
  void TearDown() override {
    FreeMidi();
    Service(kRepeat, 0);
    ArenaFree(name_);
  }

  // Into the current folder.
  static void Write(const Bytes &file) {
    std::ofstream("music.mid", std::ios::binary).write(reinterpret_cast<const char *>(file.data()), std::ssize(file));
  }
  void Load(const Bytes &file) {
    Write(file);
    ASSERT_EQ(Service(kLoad, 0, name_), 1);
  }

  TempFolder folder_{"tamris-midi", TempFolder::kCurrent};
  uint32_t name_ = ScriptString("music.mid");
};

// A note a quarter of a second in sounds from there at its pitch. (The
// synthesizer takes events at its 64-frame steps and the flute swells, so
// the frame itself is the sequencer test's.)
TEST_F(MidiPlayerTest, PlaysTheNoteAtItsTimeAndPitch) {
  Load(OneNote(250, 3750, 4000));
  ASSERT_EQ(Service(kPlay), 1);
  EXPECT_EQ(Service(kIsPlay), 1);
  const std::vector<float> out = Mix(kRate);
  EXPECT_LT(Peak(out, 0, kRate / 4), kQuiet);
  EXPECT_GT(Peak(out, kRate / 4, kRate * 4 / 10), 5 * kQuiet);
  const double a4 = Goertzel(out, kRate / 2, kRate, 440);
  for (double other : {220.0, 415.3, 466.2}) EXPECT_GT(a4, 100 * Goertzel(out, kRate / 2, kRate, other)) << other;
  EXPECT_GT(a4, 5 * Goertzel(out, kRate / 2, kRate, 880)) << "the octave is a harmonic";
  EXPECT_EQ(Service(kGetPos), 1000);
}

// CC7 64 in the file at script volume 50 reaches the synthesizer as 32;
// volume 100 later sends the file's 64 again, and the level follows.
TEST_F(MidiPlayerTest, ScriptVolumeScalesTheChannelVolume) {
  Load(OneNote(0, 3750, 4000));
  EXPECT_EQ(Service(kSetVol, 0, 50), 1);
  ASSERT_EQ(Service(kPlay), 1);
  Mix(kRate / 2);
  EXPECT_EQ(ChannelVolume(0), 32);
  EXPECT_EQ(ChannelVolume(5), 63) << "a channel the file never sets: 127 scaled, through play's reset";
  const double half = Rms(Mix(kRate / 10), 0, kRate / 10);
  EXPECT_EQ(Service(kSetVol, 0, 100), 1);
  const double full = Rms(Mix(kRate / 10), kRate / 50, kRate / 10);
  EXPECT_EQ(ChannelVolume(0), 64);
  EXPECT_EQ(ChannelVolume(5), 127);
  EXPECT_GT(full, 2 * half);
}

TEST_F(MidiPlayerTest, VolumeIsClampedAndReadsZeroWithoutAFile) {
  EXPECT_EQ(Service(kGetVol), 0);
  EXPECT_EQ(Service(kSetVol, 0, 30), 1);
  Load(OneNote(0, 900, 1000));
  EXPECT_EQ(Service(kGetVol), 100) << "a load starts at full volume";
  Service(kSetVol, 0, 150);
  EXPECT_EQ(Service(kGetVol), 100);
  Service(kSetVol, 0, static_cast<uint32_t>(-5));
  EXPECT_EQ(Service(kGetVol), 0);
  EXPECT_EQ(ChannelVolume(3), 0) << "sent at once while stopped";
  Service(kFree);
  EXPECT_EQ(Service(kGetVol), 0);
}

TEST_F(MidiPlayerTest, PauseNestsAndKeepsThePosition) {
  Load(OneNote(250, 3750, 4000));
  ASSERT_EQ(Service(kPlay), 1);
  Mix(kRate / 2);
  EXPECT_EQ(Service(kGetPos), 500);
  EXPECT_EQ(Service(kPause), 0) << "pausing music that played";
  EXPECT_EQ(Service(kPause), 1);
  EXPECT_EQ(Service(kIsPlay), 0);
  EXPECT_EQ(Service(kGetPos), 0);
  EXPECT_EQ(Peak(Mix(kRate / 10), 0, kRate / 10), 0) << "the source is away";
  EXPECT_EQ(Service(kReplay), 1);
  EXPECT_EQ(Service(kIsPlay), 0) << "one pause level is left";
  EXPECT_EQ(Service(kReplay), 1);
  EXPECT_EQ(Service(kIsPlay), 1);
  EXPECT_EQ(Service(kGetPos), 500);
  Mix(kRate / 10);
  EXPECT_EQ(Service(kGetPos), 600);
  EXPECT_EQ(Service(kReplay), 1) << "nothing left to undo";
}

// Looping is fixed when play starts: a one-second file after 1.25 seconds.
TEST_F(MidiPlayerTest, RepeatDecidesTheEnd) {
  const struct {
    uint32_t before, after;  // the repeat flag before and after play
    int32_t playing, position;
  } cases[] = {{0, 0, 0, 0}, {1, 1, 1, 250}, {0, 1, 0, 0}, {1, 0, 1, 250}};
  Load(OneNote(0, 900, 1000));
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.before << " then " << c.after);
    Service(kRepeat, c.before);
    ASSERT_EQ(Service(kPlay), 1);
    Service(kRepeat, c.after);
    Mix(kRate * 5 / 4);
    EXPECT_EQ(Service(kIsPlay), c.playing);
    EXPECT_EQ(Service(kGetPos), c.position);
  }
}

TEST_F(MidiPlayerTest, StopRewinds) {
  Load(OneNote(250, 3750, 4000));
  ASSERT_EQ(Service(kPlay), 1);
  Mix(kRate / 2);
  EXPECT_EQ(Service(kStop), 1);
  EXPECT_EQ(Service(kIsPlay), 0);
  EXPECT_EQ(Service(kGetPos), 0);
  EXPECT_EQ(Service(kReplay), 1) << "stop is no pause";
  EXPECT_EQ(Service(kIsPlay), 0);
  ASSERT_EQ(Service(kPlay), 1);
  EXPECT_EQ(Service(kGetPos), 0);
  const std::vector<float> out = Mix(kRate * 4 / 10);
  EXPECT_LT(Peak(out, 0, kRate / 4), kQuiet) << "the note comes again at 250 ms, not before";
  EXPECT_GT(Peak(out, kRate / 4, kRate * 4 / 10), 5 * kQuiet);
  EXPECT_EQ(Service(kGetPos), 400);
}

TEST_F(MidiPlayerTest, WithoutMusicEveryOperationAnswersNeutral) {
  const struct {
    uint32_t message, wParam, lParam;
    int32_t result;
  } cases[] = {{kFree, 0, 0, 1},   {kPlay, 0, 0, 1},   {kStop, 0, 0, 1},   {kPause, 0, 0, 1},
               {kReplay, 0, 0, 1}, {kSetVol, 0, 5, 1}, {kGetVol, 0, 0, 0}, {kIsPlay, 0, 0, 0},
               {kGetPos, 0, 0, 0}, {kRepeat, 1, 0, 1}, {kLoad, 0, 0, 0}};
  for (const auto &c : cases) EXPECT_EQ(Service(c.message, c.wParam, c.lParam), c.result) << c.message;
  int32_t result;
  EXPECT_FALSE(RunMidiService(1155, 0, 0, &result));

  for (const char *contents : {"", "MThd", "not music at all"}) {
    Write(Bytes(contents, contents + std::strlen(contents)));
    EXPECT_EQ(Service(kLoad, 0, name_), 0) << contents;
  }
  std::remove("music.mid");
  EXPECT_EQ(Service(kLoad, 0, name_), 0) << "missing";
  EXPECT_EQ(Service(kGetVol), 0);
}

int32_t MidiServices(uint32_t message, uint32_t wParam, uint32_t lParam) {
  int32_t result = 0;
  RunMidiService(message, wParam, lParam, &result);
  return result;
}

// The file and the volume travel in lParam, the repeat flag in wParam.
TEST_F(MidiPlayerTest, BuiltinsSendTheirMessages) {
  Write(OneNote(0, 900, 1000));
  BindMidiBuiltins();
  SetServiceProcedure(MidiServices);
  BeginServing(nullptr);
  EXPECT_EQ(CallBuiltin(BI_midi_load, {name_}), 1u);
  EXPECT_EQ(CallBuiltin(BI_midi_repeat, {1}), 1u);
  EXPECT_EQ(CallBuiltin(BI_midi_setvol, {30}), 1u);
  EXPECT_EQ(CallBuiltin(BI_midi_getvol, {}), 30u);
  EXPECT_EQ(CallBuiltin(BI_midi_play, {0}), 1u);
  Mix(kRate * 5 / 4);
  EXPECT_EQ(CallBuiltin(BI_midi_isplay, {}), 1u);
  EXPECT_EQ(CallBuiltin(BI_midi_getpos, {}), 250u);
  EXPECT_EQ(CallBuiltin(BI_midi_pause, {}), 0u);
  EXPECT_EQ(CallBuiltin(BI_midi_replay, {}), 1u);
  EXPECT_EQ(CallBuiltin(BI_midi_stop, {0}), 1u);
  EXPECT_EQ(CallBuiltin(BI_midi_free, {}), 1u);
  EXPECT_EQ(CallBuiltin(BI_midi_getvol, {}), 0u);
  EndServing();
  SetServiceProcedure(nullptr);
}

std::string g_boxText;

int32_t KeepText(std::string_view text, std::string_view, uint32_t) {
  g_boxText = text;
  return 1;
}

// Without a sound font MIDI stays off with the performance's message, and
// loads fail.
TEST(MidiStartTest, NoSoundFontLeavesMidiOff) {
  SetMessageBoxPresenter(KeepText);
  EXPECT_FALSE(StartMidi("/nonexistent/font.sf2"));
  SetMessageBoxPresenter(nullptr);
  EXPECT_EQ(g_boxText, Cp932("DirectMusicPerformance の初期化に失敗しました。"));
  EXPECT_EQ(MidiSynth(), nullptr);
  const uint32_t name = ScriptString("music.mid");
  EXPECT_EQ(Service(kLoad, 0, name), 0);
  EXPECT_EQ(Service(kPlay), 1);
  ArenaFree(name);
}

}  // namespace
