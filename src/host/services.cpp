// The service table. Devices add their rows as they are built; a message
// without a row answers 0, which every sender takes as failure.
#include "host/services.h"

#include "audio/cd_audio.h"
#include "audio/midi_player.h"
#include "audio/movie_player.h"
#include "audio/sound_channels.h"

#include "host/frame.h"
#include "host/input.h"
#include "platform/service_queue.h"

namespace {

int32_t FullScreenService(uint32_t on, uint32_t) { return SwitchFullScreen(on != 0) ? 1 : 0; }

struct Service {
  uint32_t message;
  int32_t (*run)(uint32_t wParam, uint32_t lParam);
};

constexpr Service kServices[] = {
    {1214, KeyboardService},
    {1215, JoystickService},
    {1216, MouseService},
    {1224, FullScreenService},
};

}  // namespace

int32_t RunService(uint32_t message, uint32_t wParam, uint32_t lParam) {
  for (const Service &service : kServices)
    if (service.message == message) return service.run(wParam, lParam);
  int32_t result = 0;
  if (!RunSoundService(message, wParam, lParam, &result) && !RunMidiService(message, wParam, lParam, &result) &&
      !RunMovieService(message, wParam, lParam, &result))
    RunCdService(message, wParam, lParam, &result);
  return result;
}

void InstallServices() { SetServiceProcedure(RunService); }
void RemoveServices() { SetServiceProcedure(nullptr); }
