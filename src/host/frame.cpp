// The frame window's events and the window state kept for the configuration.
#include "host/frame.h"

#include <cmath>

#include "audio/cd_audio.h"
#include "audio/midi_player.h"
#include "audio/mixer.h"
#include "audio/movie_player.h"
#include "audio/sound_channels.h"
#include "host/configuration.h"
#include "host/session.h"
#include "host/timing.h"
#include "platform/debug_window.h"
#include "platform/key_tables.h"
#include "platform/message_box.h"
#include "platform/presentation.h"
#include "platform/service_queue.h"
#include "platform/text.h"
#include "system/system_builtins.h"
#include "vm/builtins.h"
#include "vm/threads.h"

FrameInput Input;
std::atomic<int32_t> ClientWidth{0}, ClientHeight{0};

namespace {

constexpr int kVirtualKeyReturn = 0x0D;

// True from the first close request until it is cancelled or a new window's handlers are made. It
// keeps a second click on the close box from opening a second confirmation.
bool g_closing = false;

// Adds one half and truncates, which rounds half up for non-negative values: 562.5 becomes 563.
int32_t Round(float value) { return static_cast<int32_t>(value + 0.5f); }

// Sizing by the user needs both Resize and Direct3D; every sizing rule below checks this.
bool Resizable() { return Config.resize != 0 && Config.direct3D != 0; }

void Close() { RequestClose(); }

void Wheel(int32_t delta) { Input.wheel += delta; }

void Key(int virtualKey, bool down, bool alt) {
  // F8 acts on key down, and only when a Debug Output window was made; Alt+Enter acts on key up
  // and flips the current full-screen state.
  if (down && virtualKey == kVirtualKeyF8 && DebugWindowExists()) ToggleDebugWindow();
  if (!down && alt && virtualKey == kVirtualKeyReturn) SwitchFullScreen(!FrameFullScreen());
}

// Full-screen moves are not kept, so the saved windowed position survives a switch.
void Moved(int32_t left, int32_t top) {
  if (FrameFullScreen()) return;
  Config.windowLeft = left;
  Config.windowTop = top;
}

// The client size is always stored because ViewRect and mouse mapping need it in full screen too.
// The saved bounds are only for windowed sizes.
void Resized(int32_t width, int32_t height) {
  ClientWidth.store(width);
  ClientHeight.store(height);
  if (FrameFullScreen()) return;
  if (Config.fixedAspectRatio != 0 && Resizable()) {
    int32_t w = width, h = height;
    KeepAspect(&w, &h);
    // An off-aspect size is corrected and not stored. The corrected size arrives as a new resize
    // event, which stores it.
    if (w != width || h != height) {
      SetFrameClientSize(w, h);  // its own resize event stores the size
      return;
    }
  }
  Config.windowWidth = width;
  Config.windowHeight = height;
}

void Tick() {
  TickCdAudio();
  SessionTick();
}

// Returns 0 when the argument is not an arena string. The text is copied into the posted task,
// which sets the caption later on the UI thread.
uint32_t Caption(BuiltinArgs args) {
  std::string_view text;
  if (!ArenaString(args.word(0), &text)) return 0;
  std::string caption(text);
  PostToUiThread([caption] { SetFrameCaption(caption); });
  return 1;
}

const BuiltinBinding kFrameBuiltins[] = {{BI_caption, Caption}};

}  // namespace

FramePlacement PlaceFrame(std::string_view caption, FrameRect desktop) {
  int32_t width = Config.width, height = Config.height;
  // A zero saved width or height counts as no saved bounds, as after a first run.
  bool saved = Config.windowWidth != 0 && Config.windowHeight != 0;
  // Saved sizes are kept at least half the virtual screen and at most the desktop. With 1280x720
  // and a saved 500x300, the window opens at 640x360.
  if (saved && Config.restoreBounds != 0 && Resizable()) {
    width = std::max(Config.windowWidth, Config.width / 2);
    height = std::max(Config.windowHeight, Config.height / 2);
    if (desktop.width > 0) width = std::min(width, desktop.width);
    if (desktop.height > 0) height = std::min(height, desktop.height);
  }
  FramePlacement placement{.caption = caption,
                           .bounds = {0, 0, width, height},
                           .centred = true,
                           .resizable = Resizable(),
                           .minWidth = Config.width / 2,
                           .minHeight = Config.height / 2,
                           .maxWidth = 0,
                           .maxHeight = 0,
                           .debugWindow = Config.debugMode != 0};
  // The saved position is restored whenever RestoreBounds is set and bounds exist, even when the
  // size is not, because the window is not resizable.
  if (Config.restoreBounds != 0 && saved) {
    // A position wholly off the desktop on either side is centred instead.
    auto place = [](int32_t position, int32_t size, int32_t start, int32_t extent) {
      // Example: desktop left 0, width 1920, window width 1280 at x=2000 lies wholly off, so it
      // becomes (1920-1280)/2 = 320.
      bool off = position + size <= start || position >= start + extent;
      return off ? start + (extent - size) / 2 : position;
    };
    placement.bounds.left = place(Config.windowLeft, width, desktop.left, desktop.width);
    placement.bounds.top = place(Config.windowTop, height, desktop.top, desktop.height);
    placement.centred = false;
  } else {
    placement.bounds.left = desktop.left + (desktop.width - width) / 2;
    placement.bounds.top = desktop.top + (desktop.height - height) / 2;
  }
  if (Config.fixedAspectRatio != 0 && desktop.width > 0 && desktop.height > 0) {
    // The largest client of the screen's aspect inside the desktop.
    const FrameRect most = PictureRect(desktop.width, desktop.height, Config.width, Config.height, true);
    placement.maxWidth = most.width;
    placement.maxHeight = most.height;
  }
  // The chosen bounds become the saved ones, so a window never moved or sized still writes these
  // at exit.
  Config.windowLeft = placement.bounds.left;
  Config.windowTop = placement.bounds.top;
  Config.windowWidth = width;
  Config.windowHeight = height;
  ClientWidth.store(width);
  ClientHeight.store(height);
  return placement;
}

// Below half the virtual screen on either axis, the size snaps to exactly half. Otherwise the
// width is kept and the height follows it: with 1280x720, width 1600 gives height 900.
void KeepAspect(int32_t *width, int32_t *height) {
  if (*width < Config.width / 2 || *height < Config.height / 2) {
    *width = Config.width / 2;
    *height = Config.height / 2;
    return;
  }
  float ratio = static_cast<float>(Config.width) / static_cast<float>(Config.height);
  *height = Round(static_cast<float>(*width) / ratio);
}

FrameRect ViewRect() {
  return PictureRect(ClientWidth.load(), ClientHeight.load(), Config.width, Config.height,
                     Config.fixedAspectRatio != 0);
}

void AppendTyped(std::string_view bytes) {
  // Equal read and write indices mean empty, so the ring holds at most kRingSize-1 = 511
  // characters.
  for (char c : bytes) {
    uint32_t write = Input.ringWrite.load();
    Input.ring[write] = static_cast<uint8_t>(c);
    write = (write + 1) % kRingSize;
    Input.ringWrite.store(write);
    // A full ring drops its oldest character.
    if (write == Input.ringRead.load()) Input.ringRead.store((write + 1) % kRingSize);
  }
}

void MouseButton(int button, bool down, bool doubleClick) {
  // Only buttons 0 to 2 are counted. The counters only grow; getpoint finds new presses by
  // comparing them with its last snapshot.
  if (button < 0 || button > 2) return;
  if (doubleClick) Input.doubleClicks[button]++;
  if (down) {
    Input.presses[button]++;
    Input.held |= 1u << button;
  } else {
    Input.held &= ~(1u << button);
  }
}

void Activate(bool active) {
  // Focus pauses only when the GlobalFocus switch is off. Comparing with PauseState skips a
  // repeated event: a second deactivation in a row finds state 0 and does not pause again.
  if (Switches.globalFocus.load() == 0 && PauseState.load() != (active ? 1 : 0)) {
    if (active)
      ResumeSession();
    else
      PauseSession();
    PauseState.store(active ? 1 : 0);
  }
  ApplicationActive.store(active ? 1 : 0);
  SetMixerForeground(active);
}

// Sound effects stop only when GlobalSound is off; MIDI, movie, CD audio and the clock always
// stop. Each script thread gains one suspension, and ResumeSession undoes these steps in reverse
// order.
void PauseSession() {
  if (Config.globalSound == 0) PauseAllSounds();
  PauseMidi();
  PauseMovie();
  PauseCdAudio();
  PauseClock();
  for (ScriptThread &thread : ScriptThreads) thread.suspendCount++;
}

void ResumeSession() {
  // A thread started during the pause holds no suspension to remove.
  for (ScriptThread &thread : ScriptThreads) {
    int32_t count = thread.suspendCount.load();
    // Decrements only while the count is positive; a failed exchange reloads the count and
    // retries.
    while (count > 0 && !thread.suspendCount.compare_exchange_weak(count, count - 1)) {
    }
  }
  ResumeClock();
  ResumeCdAudio();
  ResumeMovie();
  ResumeMidi();
  if (Config.globalSound == 0) ResumeAllSounds();
}

bool SwitchFullScreen(bool on) { return SetFrameFullScreen(on); }

FrameHandlers FrameEventHandlers() {
  // A new window starts with no close in progress, so an earlier close that ran to its end cannot
  // block it.
  g_closing = false;
  return {Close, Activate, MouseButton, Wheel, AppendTyped, Key, Moved, Resized, Tick};
}

void RequestClose() {
  if (g_closing) return;
  g_closing = true;
  // Read through atomic_ref because a script thread ending the session may clear it at the same
  // time.
  if (std::atomic_ref(Config.confirmation).load() != 0) {
    // Marked inactive while the box is up, so device reads return cleared records and getpoint
    // reports -1, -1.
    ApplicationActive.store(0);
    int32_t answer = ShowMessageBox(Cp932("終了しますか？"), Cp932("終了確認"), kBoxOkCancel | kBoxIconQuestion);
    ApplicationActive.store(1);
    // Cancel clears the flag so a later close asks again.
    if (answer == kBoxResultCancel) {
      g_closing = false;
      return;
    }
  }
  // The session and devices are shut down before the frame loop is told to quit.
  ShutdownHost();
  QuitFrameLoop(0);
}

void BindFrameBuiltins() { BindBuiltins(kFrameBuiltins); }
