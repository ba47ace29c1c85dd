// MIDI rendering: a dense General MIDI file (16 channels, a note on every
// channel every sixteenth at 150 beats a minute, with controller changes)
// played through the built-ins' path — our sequencer and its volume tool
// driving FluidSynth inside the mixer — as CPU time per second of music,
// beside FluidSynth's own player rendering the same file with the same
// font in the same run.
#include <fluidsynth.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "best_time.h"
#include "audio/midi_player.h"
#include "audio/mixer.h"
#include "files/fast_file.h"
#include "vm/arena.h"

namespace {

// The same font path feeds both StartMidi and fluid_synth_sfload, so both renderers play with the
// same instruments.
constexpr char kFont[] = "/usr/share/sounds/sf2/default-GM.sf2";
// Each run renders kRate * kSeconds = 960000 frames, which is 1875 blocks of 512.
constexpr int kRate = 48000, kBlock = 512, kSeconds = 20, kRuns = 3;

double Best(const std::function<void()> &work) { return BestTime(kRuns, work); }

// Writes a MIDI variable-length number: seven bits per byte, most significant group first, with
// the top bit set on every byte but the last. For example, 24 gives 0x18, and 200 gives 0x81 0x48.
void PutVariable(std::vector<uint8_t> *out, uint32_t value) {
  uint8_t bytes[4];
  int n = 0;
  bytes[n++] = value & 0x7F;
  while ((value >>= 7) != 0) bytes[n++] = static_cast<uint8_t>(0x80 | (value & 0x7F));
  while (n > 0) out->push_back(bytes[--n]);
}

// Format 0, 96 ticks a quarter note; 24 ticks a sixteenth.
std::vector<uint8_t> DenseMidi() {
  std::vector<uint8_t> track = {0x00, 0xFF, 0x51, 0x03, 0x06, 0x1A, 0x80};  // 400000 us a quarter
  for (int channel = 0; channel < 16; channel++) {
    if (channel == 9) continue;  // the drums keep their kit
    // Programs 0, 8, …, 120 stay within the 0–127 range.
    const uint8_t program = static_cast<uint8_t>(channel * 8);
    track.insert(track.end(), {0x00, static_cast<uint8_t>(0xC0 | channel), program});
  }
  // At 100000 us a sixteenth this is 20 * 10 + 8 = 208 steps, so the file runs 0.8 s past the
  // rendered 20 s.
  const int sixteenths = kSeconds * 1000000 / 100000 + 8;
  for (int step = 0; step < sixteenths; step++) {
    for (int channel = 0; channel < 16; channel++) {
      if (channel == 9) continue;
      // The note lies in 40–79 and is recomputed the same way for the note-off below. For example,
      // step 1 on channel 2 gives 40 + 17 % 40 = 57.
      const uint8_t note = static_cast<uint8_t>(40 + (step * 7 + channel * 5) % 40);
      track.push_back(0x00);
      track.insert(track.end(), {static_cast<uint8_t>(0x90 | channel), note, 90});
      // Once every four steps (each quarter note), controller 7 sets the channel volume to 80–119.
      if (step % 4 == 0) {
        track.push_back(0x00);
        track.insert(track.end(), {static_cast<uint8_t>(0xB0 | channel), 7, static_cast<uint8_t>(80 + step % 40)});
      }
    }
    // Drum notes 35–46 go on channel 10 and are never given a note-off.
    track.insert(track.end(), {0x00, 0x99, static_cast<uint8_t>(35 + step % 12), 100});
    // The 24-tick delta sits only on channel 0's note-off, and the rest follow at delta 0. The
    // next step's events also use delta 0, so steps land exactly one sixteenth apart.
    PutVariable(&track, 24);
    for (int channel = 0; channel < 16; channel++) {
      if (channel == 9) continue;
      const uint8_t note = static_cast<uint8_t>(40 + (step * 7 + channel * 5) % 40);
      if (channel != 0) track.push_back(0x00);
      track.insert(track.end(), {static_cast<uint8_t>(0x80 | channel), note, 0});
    }
  }
  track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
  // The header is chunk length 6, format 0, one track and 96 ticks a quarter. The track's length
  // follows big-endian.
  std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k'};
  const uint32_t size = static_cast<uint32_t>(track.size());
  file.insert(file.end(), {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
                           static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)});
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

}  // namespace

int main() {
  // The arena must be reserved before ArenaAlloc hands out the name below.
  if (!ArenaReserve()) return 1;
  const std::vector<uint8_t> midi = DenseMidi();
  char folder[] = "/tmp/tamris-bench-media-XXXXXX";
  if (mkdtemp(folder) == nullptr || chdir(folder) != 0) return 1;
  // The temporary folder is now the working directory, so the bare name "dense.mid" resolves
  // inside it.
  std::ofstream("dense.mid", std::ios::binary).write(reinterpret_cast<const char *>(midi.data()), midi.size());
  SetFileSources(2);
  SetMixerRate(kRate);
  if (!StartMidi(kFont)) return 1;
  const uint32_t name = ArenaAlloc(16, true);
  // The 10 bytes include the name's terminating zero.
  std::memcpy(ArenaSpan(name, 16), "dense.mid", 10);
  int32_t result = 0;
  RunMidiService(1144, 0, name, &result);
  std::vector<float> out(2 * kBlock);
  const double ours = Best([&] {
    RunMidiService(1146, 0, 0, &result);
    for (int64_t frames = 0; frames < int64_t{kRate} * kSeconds; frames += kBlock) MixFrames(out.data(), kBlock);
    RunMidiService(1147, 0, 0, &result);
  });
  EndMidi();

  fluid_settings_t *settings = new_fluid_settings();
  fluid_settings_setnum(settings, "synth.sample-rate", kRate);
  fluid_synth_t *synth = new_fluid_synth(settings);
  fluid_synth_sfload(synth, kFont, 1);
  std::vector<float> left(kBlock), right(kBlock);
  const double alone = Best([&] {
    // A fresh player is made every run because the previous one is deleted. The system reset below
    // silences any notes left over, so each run starts alike.
    fluid_player_t *player = new_fluid_player(synth);
    fluid_player_add_mem(player, midi.data(), midi.size());
    fluid_player_play(player);
    for (int64_t frames = 0; frames < int64_t{kRate} * kSeconds; frames += kBlock)
      fluid_synth_write_float(synth, kBlock, left.data(), 0, 1, right.data(), 0, 1);
    fluid_player_stop(player);
    delete_fluid_player(player);
    fluid_synth_system_reset(synth);
  });
  delete_fluid_synth(synth);
  delete_fluid_settings(settings);
  std::remove("dense.mid");
  rmdir(folder);

  // Total seconds over kSeconds gives the time per second of music. Scaled by 100, the same figure
  // is a share of one core: 2 s in total reads as 100 ms and 10 %.
  std::printf("MIDI, dense GM file (15 voices a sixteenth): %.1f ms per second of music (%.2f %% of a core); "
              "FluidSynth's own player %.1f ms, ratio %.2f\n",
              ours / kSeconds * 1000, ours / kSeconds * 100, alone / kSeconds * 1000, ours / alone);
  return 0;
}
