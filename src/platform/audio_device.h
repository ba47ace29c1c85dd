// The sound output: the device the mixer's result is handed to, and the
// positions the sound channels take from it.
//
// The device asks for the mix on a thread of its own, block by block, a
// block ahead of what the speaker plays, and keeps count of what it was
// given and of what has been heard. Behind it is the backend chosen at
// start-up (backend.h): on SDL the desktop's sound through SDL's audio,
// which converts our format for the hardware; headless, and on SDL when
// there is no sound device, a sink that takes the mix in real time and
// drops it, so positions, playing state and stream refills behave as with
// a sound card. For tests the sink can write what it took to a WAV file.
#pragma once

#include <cstdint>
#include <string>

// The mix is interleaved stereo float frames (left, right), nominal -1..1,
// at `rate`; the device asks for at most `blockFrames` at a time.
struct AudioOutput {
  int32_t rate;
  int32_t blockFrames;
};
using AudioMix = void (*)(float *stereo, int32_t frames);

// On the UI thread. Opens the output and starts asking mix for frames on the
// device's thread, which may run before this returns. False when there is no
// output at all (sound then stays off) or the device is open already.
bool OpenAudioDevice(AudioMix mix, AudioOutput *output);
// On the UI thread. Stops asking and closes: once it returns, mix is not
// running and will not run again.
void CloseAudioDevice();

// Frames the speaker has played since the device opened: behind what was
// mixed by the device's latency, moving with the clock between the device's
// requests, never decreasing and never ahead of what was mixed. Any thread,
// lock-free.
uint64_t HeardAudioFrames();
// Frames mixed since the device opened. Any thread, lock-free.
uint64_t MixedAudioFrames();

// Headless sink: writes everything mixed from the next OpenAudioDevice to
// CloseAudioDevice into this file, as 16-bit stereo PCM WAV at the device's
// rate (the header is completed at close); empty: nothing is written. Not
// while the device is open. A file that cannot be written is said once on
// stderr, and sound goes on.
void SetAudioCapture(const std::string &path);
