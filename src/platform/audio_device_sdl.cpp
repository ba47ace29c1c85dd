// The sound output on SDL: SDL's audio device asks for the mix on its own
// thread and converts our 48 kHz stereo float for the hardware. Without a
// sound device (no card, no sound server) the headless sink stands in, so
// the game keeps time as with one.
#include <SDL.h>

#include <cstdio>

#include "platform/service_tables.h"

namespace {

SDL_AudioDeviceID g_device = 0;

// On SDL's thread. The block asked for plays after the one handed over
// last, which starts playing about now: the speaker is one block behind
// what was handed over before this request.
void SDLCALL Fill(void *, Uint8 *stream, int bytes) {
  const int64_t now = AudioClock();
  HearAudioFrom(now - AudioTime(MixedAudioFrames()) + AudioTime(kAudioBlockFrames));
  MixAudio(reinterpret_cast<float *>(stream), bytes / static_cast<int>(2 * sizeof(float)));
}

const AudioService *Open() {
  const bool started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  if (started) {
    SDL_AudioSpec wanted{};
    wanted.freq = kAudioRate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 2;
    wanted.samples = kAudioBlockFrames;
    wanted.callback = Fill;
    // No changes allowed: SDL converts for the hardware, and its requests are whole blocks.
    g_device = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
    if (g_device != 0) {
      SDL_PauseAudioDevice(g_device, 0);
      return &kSdlAudio;
    }
  }
  std::fprintf(stderr, "tamris: no sound device (%s); sound plays silently\n", SDL_GetError());
  if (started) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return kHeadlessAudio.open();
}

void Close() {
  SDL_CloseAudioDevice(g_device);
  g_device = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace

constinit const AudioService kSdlAudio = {.open = Open, .close = Close};
