// What a backend implements: one table of functions per platform service,
// filled by the service's SDL file and its headless file. The service's own
// file forwards each call to the chosen backend's table, so adding a service
// (presentation, the audio device) is a table here, its two files and a
// column in backend.cpp. Nothing outside src/platform/ includes this.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/audio_device.h"
#include "platform/clipboard.h"
#include "platform/frame_window.h"
#include "platform/presentation.h"

// The frame window and its loop; frame_window.h says what each call does.
struct FrameService {
  bool window;  // FrameHasWindow
  bool (*openDesktop)();
  bool (*openFrame)(const FramePlacement &placement);
  void (*showFrame)();
  void (*closeFrame)();
  const char *(*desktopError)();
  FrameRect (*desktopBounds)();
  bool (*readDesktopMode)(DesktopMode *mode);
  void (*setCaption)(std::string_view cp932);
  void (*setClientSize)(int32_t width, int32_t height);
  bool (*setFullScreen)(bool on);
  bool (*fullScreen)();
  void (*raise)();
  void (*showCursor)(bool shown);
  void (*confineCursor)(const FrameRect *client);
  void (*warpCursor)(int32_t x, int32_t y);
  void (*cursor)(int32_t *x, int32_t *y);
  uint32_t (*heldButtons)();
  void (*takeMotion)(int32_t *dx, int32_t *dy, int32_t *dz);
  void (*readKeyboard)(bool directInput, uint8_t state[256]);
  bool (*readJoystick)(int number, int32_t *x, int32_t *y, uint32_t *buttons);
  // The loop's part. wake tells the waiting loop that a request is queued
  // (null: the service queue wakes it itself); waitForEvents handles what
  // arrives within the time, handleEvents what waits already.
  void (*wake)();
  void (*waitForEvents)(uint32_t milliseconds);
  void (*handleEvents)();
};

struct ClipboardService {
  bool (*write)(std::string_view cp932);
  ClipboardRead (*read)(std::string *cp932);
};

// The picture; presentation.h says what each call does. present runs on the
// UI thread and draws the frame as it is.
struct PresentationService {
  bool (*open)(const PresentationSetup &setup);
  void (*close)();
  void (*present)();
};

// The sound output; audio_device.h says what it does. open starts asking
// MixAudio for frames on the backend's thread and answers the service that
// now plays, which may be another backend's standing in for it, or null;
// close, of that service, stops asking.
struct AudioService {
  const AudioService *(*open)();
  void (*close)();
};

extern const FrameService kSdlFrame, kHeadlessFrame;
extern const ClipboardService kSdlClipboard, kHeadlessClipboard;
extern const PresentationService kSdlPresentation, kHeadlessPresentation;
extern const AudioService kSdlAudio, kHeadlessAudio;

// One backend's tables.
struct BackendServices {
  const FrameService *frame;
  const ClipboardService *clipboard;
  const PresentationService *presentation;
  const AudioService *audio;
};

// The chosen backend's; headless until ChooseBackend. Written once at
// start-up, before any other thread runs.
extern BackendServices Chosen;

// Where a backend reports the frame's events (frame_window.cpp keeps them).
const FrameHandlers &FrameEvents();

// What presentation.cpp keeps for the backends, under DisplayLock. A backend
// that lost its picture asks for a full refresh. MoveFrame makes the engine
// convert into memory the backend lends (a locked texture), or into the
// presentation's own for null, copying the picture over when keep is set
// (else the next update takes the whole page); the backend takes the frame
// back before the memory it lent goes away.
const PresentationSetup &PresentedSetup();
void RequestFullRefresh();
void MoveFrame(uint32_t *pixels, size_t pitch, bool keep);

// What audio_device.cpp keeps for the backends. Both mix 48 kHz stereo float
// in blocks of 512 frames. MixAudio asks the engine for frames and counts
// them; HearAudioFrom sets the steady-clock time (AudioClock) at which the
// output's frame 0 was heard, later frames following at the rate. The
// conversions between frames and nanoseconds of that clock give the time
// rounded up and the frames rounded down, so a time from AudioTime never
// falls short of its frames.
constexpr int32_t kAudioRate = 48000, kAudioBlockFrames = 512;
void MixAudio(float *stereo, int32_t frames);
void HearAudioFrom(int64_t origin);
int64_t AudioClock();
int64_t AudioTime(uint64_t frames);
uint64_t AudioFramesIn(int64_t nanoseconds);
const std::string &AudioCapturePath();
