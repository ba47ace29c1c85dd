// The 64 sound channels: each holds one sound from a PCM WAV or Ogg Vorbis
// file, decoded whole into a mixer buffer (static) or decoded while it plays
// by a thread of its own into a two-second ring (streamed).
//
// Every operation runs on the UI thread, reached through service messages;
// a stream thread touches only its own channel's decoding state and ring.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/mixer.h"
#include "audio/ogg_file.h"
#include "audio/sound_effects.h"

inline constexpr int kSoundChannels = 64;

struct SoundChannel {
  std::string name;  // empty when the channel is free
  bool loop = false;
  int32_t pauseDepth = 0;
  std::unique_ptr<MixBuffer> buffer;
  bool effectsAllowed = false;  // the buffer takes effects
  bool streamed = false;
  // Streamed channels: the thread, the ring and the decoding state.
  std::thread thread;
  uint32_t ringBytes = 0;
  std::atomic<bool> stopRequest{false};
  std::atomic<bool> ended{false};  // the decoder ran dry; the next refill stops the buffer
  bool streamLoop = false;
  std::atomic<uint32_t> bytesWritten{0};
  std::unique_ptr<OggDecoder> decoder;  // Ogg Vorbis files
  std::vector<uint8_t> image;           // the whole file; streamed channels keep it
  PcmFormat format{};
  size_t dataOffset = 0;  // WAV: the data chunk in the image
  uint32_t dataSize = 0;
  uint32_t readOffset = 0;  // WAV: the next byte to read
  uint32_t startOffset = 0;
  std::atomic<uint32_t> loopStart{0};
  uint32_t totalLength = 0;  // bytes of PCM of the whole sound
  uint32_t effectBits = 0;
  EffectBlocks effectBlocks{};
};

// Start-up and shutdown of the channels, with the mixer open; while they
// are off every operation answers 0.
void StartSound(bool globalSound);
void EndSound();

// Runs a sound service message; false when the message is not one of them.
bool RunSoundService(uint32_t message, uint32_t wParam, uint32_t lParam, int32_t *result);

// The pause and resume of every channel (the focus pause), and freeing them.
void PauseAllSounds();
void ResumeAllSounds();
void FreeAllSounds();

// The script's built-ins.
void BindSoundBuiltins();

// Shared by the channel operations and the stream threads.
SoundChannel &Channel(int index);
// Reads up to len bytes of the sound's PCM into dest and fills the rest with
// silence; the bytes that came from the sound.
uint32_t ReadPcm(SoundChannel &channel, uint8_t *dest, uint32_t len);
// Starts the thread of a streamed channel whose ring half 0 is filled and
// whose buffer plays; stops and joins it.
bool StartStreamThread(SoundChannel &channel);
void StopStreamThread(SoundChannel &channel);
// Fills ring half h (0 or 1).
void RefillHalf(SoundChannel &channel, int half);
