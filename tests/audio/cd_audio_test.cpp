// CD audio from track files made here, played through the mixer without a
// device: the track table and lengths, the tone of the track that plays,
// what each repeat mode plays after a track ends, positions, the nesting
// pause, fades stepped by the tick, and files that are missing or broken.
#include "audio/cd_audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/mixer.h"
#include "builtin_call.h"
#include "platform/path_resolver.h"
#include "platform/service_queue.h"
#include "temp_folder.h"
#include "vm/arena.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 48000;

void Put(std::ofstream &out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; i++) out.put(static_cast<char>(value >> (8 * i)));
}

// A 16-bit mono WAV of a sine at level 0.5, with `padding` bytes of another
// chunk before its data.
void WriteWav(const fs::path &path, double hertz, double seconds, uint32_t padding = 0) {
  const uint32_t rate = 22050;
  const uint32_t frames = static_cast<uint32_t>(rate * seconds);
  std::ofstream out(path, std::ios::binary);
  out << "RIFF";
  Put(out, 36 + 8 + padding + frames * 2, 4);
  out << "WAVEfmt ";
  Put(out, 16, 4);
  Put(out, 1, 2), Put(out, 1, 2), Put(out, rate, 4), Put(out, rate * 2, 4), Put(out, 2, 2), Put(out, 16, 2);
  out << "LIST";
  Put(out, padding, 4);
  out << std::string(padding, 'x');
  out << "data";
  Put(out, frames * 2, 4);
  for (uint32_t i = 0; i < frames; i++)
    Put(out,
        static_cast<uint16_t>(static_cast<int16_t>(std::lround(0.5 * 32767 * std::sin(2 * M_PI * hertz * i / rate)))),
        2);
}

// The same as an Ogg Vorbis file (the generator's sine has level 1/8).
void WriteOgg(const fs::path &path, double hertz, double seconds) {
  const std::string command = "ffmpeg -v error -y -f lavfi -i sine=f=" + std::to_string(hertz) +
                              ":r=22050:d=" + std::to_string(seconds) + ",volume=4 -c:a libvorbis " + path.string();
  ASSERT_EQ(std::system(command.c_str()), 0);
}

int32_t Service(uint32_t message, uint32_t wParam, uint32_t lParam) {
  int32_t result = 0;
  RunCdService(message, wParam, lParam, &result);
  return result;
}

int32_t Cd(BuiltinNumber number, std::initializer_list<uint32_t> words = {}) {
  return static_cast<int32_t>(CallBuiltin(number, words));
}

// Frequency by rising zero crossings over [from, to) of the left channel.
double Frequency(const std::vector<float> &out, size_t from, size_t to) {
  size_t first = 0, last = 0;
  int crossings = -1;
  for (size_t i = from + 1; i < to; i++)
    if (out[2 * (i - 1)] < 0 && out[2 * i] >= 0) {
      if (crossings < 0) first = i;
      last = i;
      crossings++;
    }
  return crossings > 0 ? crossings * double{kRate} / double(last - first) : 0;
}

double Rms(const std::vector<float> &out, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; i++) sum += double(out[2 * i]) * out[2 * i];
  return std::sqrt(sum / double(to - from));
}

constexpr double kFull = 0.5 / M_SQRT2;  // the RMS of the tracks' sines

// Tones of the disc the fixture makes: track 1 is missing (a data track),
// track 4 is broken.
constexpr double kTone2 = 400, kTone3 = 600, kTone5 = 800;

class CdAudioTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ArenaReserve());
    ForgetAllFolders();
    SetMixerRate(kRate);
    SetMasterVolume(0);
    SetServiceProcedure(Service);
    BeginServing(nullptr);
    BindCdBuiltins();
  }
  void TearDown() override {
    EndCdAudio();
    EndServing();
    SetServiceProcedure(nullptr);
    ForgetAllFolders();
  }

  // Tracks 2 (WAV), 3 (Ogg) and 5 (WAV, after a chunk longer than a header
  // read) of these lengths, a broken track 4, then start-up.
  void MakeDisc(double seconds2, double seconds3, double seconds5) {
    fs::create_directory("CDAudio");
    WriteWav("CDAudio/Track02.wav", kTone2, seconds2);
    WriteOgg("CDAudio/track03.ogg", kTone3, seconds3);
    std::ofstream("CDAudio/track04.ogg") << "OggS" << std::string(300, 'x');
    WriteWav("CDAudio/track05.wav", kTone5, seconds5, 70000);
    ASSERT_TRUE(StartCdAudio());
  }

  // Mixes `seconds` of output a twentieth of a second at a time, giving the
  // refill thread time between and running what it posted.
  std::vector<float> Mix(double seconds) {
    const int chunk = kRate / 20;
    const int chunks = static_cast<int>(std::lround(seconds * 20));
    std::vector<float> out(2 * static_cast<size_t>(chunk) * chunks);
    for (int i = 0; i < chunks; i++) {
      RunQueuedRequests();
      MixFrames(out.data() + 2 * static_cast<size_t>(chunk) * i, chunk);
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    RunQueuedRequests();
    return out;
  }

  // The tones heard, a twentieth of a second at a time, without repeats.
  std::vector<double> TonesHeard(double seconds) {
    const std::vector<float> out = Mix(seconds);
    std::vector<double> tones;
    const size_t chunk = kRate / 20;
    for (size_t at = 0; at + chunk <= out.size() / 2; at += chunk) {
      if (Rms(out, at, at + chunk) < kFull / 2) continue;
      const double hertz = Frequency(out, at, at + chunk);
      for (double tone : {kTone2, kTone3, kTone5})
        if (std::abs(hertz - tone) < tone / 50 && (tones.empty() || tones.back() != tone)) tones.push_back(tone);
    }
    return tones;
  }

  TempFolder folder_{"tamris-cd", TempFolder::kCurrent};
};

TEST_F(CdAudioTest, WithoutAFolderEveryBuiltInGivesItsNeutralResult) {
  ASSERT_TRUE(StartCdAudio());
  EXPECT_EQ(Cd(BI_cd_play, {1, 0}), 0);
  EXPECT_EQ(Cd(BI_cd_stop, {0}), 1);
  EXPECT_EQ(Cd(BI_cd_pause), 1);
  EXPECT_EQ(Cd(BI_cd_replay), 1);
  EXPECT_EQ(Cd(BI_cd_getvol), 100);
  EXPECT_EQ(Cd(BI_cd_setvol, {150}), 1);
  EXPECT_EQ(Cd(BI_cd_getvol), 100);
  EXPECT_EQ(Cd(BI_cd_isplay), 0);
  EXPECT_EQ(Cd(BI_cd_getpos, {0}), 0);
  EXPECT_EQ(Cd(BI_cd_getlen, {0}), 0);
  EXPECT_EQ(Cd(BI_cd_getlen, {1}), 0);
  EXPECT_EQ(Cd(BI_cd_repeat, {2}), 0);
  EXPECT_EQ(Cd(BI_cd_repeat, {0}), 2);
  EXPECT_EQ(Cd(BI_cd_eject), 0);
  // Before start-up play and stop are refused.
  EndCdAudio();
  EXPECT_EQ(Cd(BI_cd_play, {1, 0}), 0);
  EXPECT_EQ(Cd(BI_cd_stop, {0}), 0);
}

TEST_F(CdAudioTest, TrackTableAndLengths) {
  MakeDisc(3.5, 2.5, 4.2);
  const struct {
    int32_t track, seconds;
  } cases[] = {{0, 3 + 2 + 4}, {1, 0}, {2, 3}, {3, 2}, {4, 0}, {5, 4}, {6, 0}, {99, 0}, {-1, 0}};
  for (const auto &c : cases) EXPECT_EQ(Cd(BI_cd_getlen, {static_cast<uint32_t>(c.track)}), c.seconds) << c.track;
  // Only audio tracks play; a file gone since start-up does not.
  for (uint32_t track : {0u, 1u, 4u, 6u, 100u}) EXPECT_EQ(Cd(BI_cd_play, {track, 0}), 0) << track;
  EXPECT_EQ(Cd(BI_cd_isplay), 0);
  fs::remove("CDAudio/track05.wav");
  ForgetAllFolders();
  EXPECT_EQ(Cd(BI_cd_play, {5, 0}), 0);
  std::ofstream("CDAudio/Track02.wav") << "RIFF";
  EXPECT_EQ(Cd(BI_cd_play, {2, 0}), 0);
  EXPECT_EQ(Cd(BI_cd_play, {3, 0}), 1);
  // A drive without a tray: the door cannot be set.
  EXPECT_EQ(Cd(BI_cd_eject), 0);
  EXPECT_EQ(Cd(BI_cd_eject), 0);
}

TEST_F(CdAudioTest, ThePlayingTrackIsHeardAtTheVolume) {
  MakeDisc(3, 3, 3);
  for (uint32_t track : {2u, 3u}) {
    SCOPED_TRACE(track);
    ASSERT_EQ(Cd(BI_cd_play, {track, 0}), 1);
    EXPECT_EQ(Cd(BI_cd_isplay), 1);
    const std::vector<float> out = Mix(1);
    EXPECT_NEAR(Frequency(out, kRate / 10, kRate), track == 2 ? kTone2 : kTone3, 2);
    EXPECT_NEAR(Rms(out, kRate / 10, kRate), kFull, kFull / 50);
  }
  // Volume scales the amplitude.
  EXPECT_EQ(Cd(BI_cd_setvol, {50}), 1);
  EXPECT_EQ(Cd(BI_cd_getvol), 50);
  Mix(0.1);
  EXPECT_NEAR(Rms(Mix(0.5), 0, kRate / 2), kFull / 2, kFull / 50);
  EXPECT_EQ(Cd(BI_cd_stop, {0}), 1);
  EXPECT_EQ(Cd(BI_cd_isplay), 0);
  EXPECT_LT(Rms(Mix(0.2), kRate / 20, kRate / 5), 1e-6);
  EXPECT_EQ(Cd(BI_cd_stop, {0}), 1);
}

TEST_F(CdAudioTest, WhatEachRepeatModePlaysAfterATrack) {
  MakeDisc(0.6, 0.6, 0.6);
  const struct {
    uint32_t mode, track;
    std::vector<double> tones;
    bool playing;  // afterwards
  } cases[] = {
      {0, 2, {kTone2}, false},
      {1, 5, {kTone5}, true},  // played again and again: one long tone
      {2, 2, {kTone2, kTone3, kTone5}, false},
      {3, 3, {kTone3, kTone5, kTone2, kTone3}, true},  // skipping tracks 4 and 1, on and on
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mode);
    Cd(BI_cd_repeat, {c.mode});
    ASSERT_EQ(Cd(BI_cd_play, {c.track, 0}), 1);
    std::vector<double> tones = TonesHeard(3.2);
    if (c.playing && tones.size() > c.tones.size()) tones.resize(c.tones.size());
    EXPECT_EQ(tones, c.tones);
    EXPECT_EQ(Cd(BI_cd_isplay), c.playing ? 1 : 0);
    Cd(BI_cd_stop, {0});
  }
}

TEST_F(CdAudioTest, PositionsOfEachType) {
  MakeDisc(5.5, 4.5, 6.5);
  ASSERT_EQ(Cd(BI_cd_play, {3, 0}), 1);
  Mix(1.3);
  // One second into track 3 (4 s); track 2 (5 s) before, track 5 (6 s) after.
  const int32_t expected[] = {1, 4 - 1 - 2, 1 + (5 - 2), (4 - 1 - 2) + (6 - 2), 1};
  for (uint32_t type = 0; type < 5; type++) EXPECT_EQ(Cd(BI_cd_getpos, {type}), expected[type]) << type;
  Mix(1);
  EXPECT_EQ(Cd(BI_cd_getpos, {1}), 0);  // 4 - 2 - 2
  Mix(1);
  EXPECT_EQ(Cd(BI_cd_getpos, {1}), 0);  // negative
  EXPECT_EQ(Cd(BI_cd_getpos, {0}), 3);
}

TEST_F(CdAudioTest, PauseNestsAndReplayResumesWhereItWas) {
  MakeDisc(5, 5, 5);
  ASSERT_EQ(Cd(BI_cd_play, {2, 0}), 1);
  Mix(1.2);
  EXPECT_EQ(Cd(BI_cd_pause), 1);
  EXPECT_EQ(Cd(BI_cd_pause), 1);
  EXPECT_EQ(Cd(BI_cd_replay), 1);
  EXPECT_EQ(Cd(BI_cd_isplay), 0);
  EXPECT_LT(Rms(Mix(1.5), kRate / 20, kRate), 1e-6);
  EXPECT_EQ(Cd(BI_cd_getpos, {0}), 1);
  EXPECT_EQ(Cd(BI_cd_replay), 1);
  EXPECT_EQ(Cd(BI_cd_isplay), 1);
  EXPECT_NEAR(Rms(Mix(1), kRate / 10, kRate), kFull, kFull / 50);
  EXPECT_EQ(Cd(BI_cd_getpos, {0}), 2);
  // The focus pause is one more level.
  PauseCdAudio();
  EXPECT_EQ(Cd(BI_cd_isplay), 0);
  ResumeCdAudio();
  EXPECT_EQ(Cd(BI_cd_isplay), 1);
}

TEST_F(CdAudioTest, FadesInAndOutWithTheTick) {
  MakeDisc(8, 3, 3);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Cd(BI_cd_play, {2, 1000}), 1);
  TickCdAudio();
  EXPECT_LT(Rms(Mix(0.2), kRate / 20, kRate / 5), 1e-6);
  std::this_thread::sleep_until(start + std::chrono::milliseconds(300));
  TickCdAudio();
  Mix(0.1);
  const double part = Rms(Mix(0.2), 0, kRate / 5);
  EXPECT_GT(part, kFull / 10);
  EXPECT_LT(part, kFull * 0.7);
  std::this_thread::sleep_until(start + std::chrono::milliseconds(1100));
  TickCdAudio();
  Mix(0.1);
  EXPECT_NEAR(Rms(Mix(0.2), 0, kRate / 5), kFull, kFull / 50);

  const auto stop = std::chrono::steady_clock::now();
  EXPECT_EQ(Cd(BI_cd_stop, {500}), 1);
  TickCdAudio();
  EXPECT_EQ(Cd(BI_cd_isplay), 1);
  std::this_thread::sleep_until(stop + std::chrono::milliseconds(600));
  TickCdAudio();
  EXPECT_EQ(Cd(BI_cd_isplay), 0);
  EXPECT_LT(Rms(Mix(0.2), kRate / 20, kRate / 5), 1e-6);
  // The level is full again for the next play.
  ASSERT_EQ(Cd(BI_cd_play, {3, 0}), 1);
  EXPECT_NEAR(Rms(Mix(0.5), kRate / 10, kRate / 2), kFull, kFull / 50);
}

}  // namespace
