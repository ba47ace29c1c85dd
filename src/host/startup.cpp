// Start-up in its order, the loop, and what is saved at exit.
#include "host/startup.h"

#include <cstdio>
#include <cstring>

#include "audio/cd_audio.h"
#include "audio/midi_player.h"
#include "audio/mixer.h"
#include "audio/movie_player.h"
#include "audio/sound_channels.h"
#include "compiler/compiler.h"
#include "files/fast_file.h"
#include "files/file_system_builtins.h"
#include "files/pack_files.h"
#include "graphics/display.h"
#include "graphics/graphics.h"
#include "host/configuration.h"
#include "host/debug_log.h"
#include "host/frame.h"
#include "host/input.h"
#include "host/system_file.h"
#include "host/timing.h"
#include "platform/audio_device.h"
#include "platform/backend.h"
#include "platform/data_disc.h"
#include "platform/error_box.h"
#include "platform/frame_window.h"
#include "platform/host_file.h"
#include "platform/instance_lock.h"
#include "platform/message_box.h"
#include "platform/clock.h"
#include "platform/path_resolver.h"
#include "platform/presentation.h"
#include "platform/service_queue.h"
#include "platform/sockets.h"
#include "platform/text.h"
#include "runtime/lookup_tables.h"
#include "runtime/random.h"
#include "runtime/runtime_builtins.h"
#include "system/network.h"
#include "system/system_builtins.h"
#include "vm/builtins.h"
#include "vm/context.h"

// RunHost calls this once, before the compiler is installed and the script folder is set.
void BindAllBuiltins() {
  BindVmBuiltins();
  BindFileBuiltins();
  BindFileSystemBuiltins();
  BindFrameBuiltins();
  BindInputBuiltins();
  BindTimingBuiltins();
  BindDebugBuiltins();
  BindSystemFileBuiltins();
  BindRuntimeBuiltins();
  BindGraphicsBuiltins();
  BindNetworkBuiltins();
  BindSoundBuiltins();
  BindMidiBuiltins();
  BindCdBuiltins();
  BindMovieBuiltins();
  BindSystemBuiltins();
}

namespace {

// TakeInstanceLock gets this as its callback for a later start's request; posting makes RaiseFrame
// run on the UI thread.
void RaiseFromOtherStart() { PostToUiThread(RaiseFrame); }

// The configuration's General MIDI font, from the game's folder when
// relative; Debian's default font when none is named.
std::string SoundFontPath() {
  // An empty first character means no font was named.
  if (Config.soundFont[0] == '\0') return "/usr/share/sounds/sf2/default-GM.sf2";
  return ResolvePath(Config.soundFont);
}

// Finds the data disc, asking for it until it is there or the player gives
// up; false when they did. A disc on the game's own volume adds nothing.
bool FindDisc() {
  // Reset first, so a root from an earlier call does not linger when no disc is needed.
  SetDataDiscRoot("");
  if (Config.cdRom[0] == '\0') return true;
  std::string root;
  // Loops until FindDataDisc gives a non-empty root; each failed pass asks once more.
  while ((root = FindDataDisc(Config.cdRom)).empty()) {
    // The prompt names the game by its configured title, else by its base name.
    std::string name = Config.title[0] != '\0' ? Config.title : Paths.baseName;
    char text[512];
    std::snprintf(text, sizeof text, Cp932("ドライブに『%s』のDISCをセットして下さい"), name.c_str());
    // Without a window nobody is there to insert one.
    int32_t answer = FrameHasWindow() ? ShowMessageBox(text, Config.title, kBoxRetryCancel) : kBoxResultCancel;
    if (answer != kBoxResultRetry) return false;
  }
  // Tests whether the game folder starts with the disc root: root "/media/cd/" and folder
  // "/media/cd/game/" compare equal, so no root is set.
  if (Paths.gameFolder.compare(0, root.size(), root) != 0) SetDataDiscRoot(root);
  return true;
}

bool OpenWindows() {
  // The desktop opens before the frame is placed within its bounds; on either failure CloseFrame
  // undoes whatever part opened.
  if (!OpenDesktop() || !OpenFrame(PlaceFrame(Config.title, DesktopBounds()))) {
    std::fprintf(stderr, "tamris: cannot open the game window: %s\n", DesktopError());
    CloseFrame();
    return false;
  }
  // The picture takes the configuration's size, aspect and Direct3D settings; a failure closes the
  // frame that just opened.
  if (!OpenPresentation({Config.width, Config.height, Config.direct3D != 0, Config.fixedAspectRatio != 0})) {
    std::fprintf(stderr, "tamris: cannot make the %dx%d picture: %s\n", Config.width, Config.height, DesktopError());
    CloseFrame();
    return false;
  }
  SetFrameHandlers(FrameEventHandlers());
  return true;
}

void CloseWindows() {
  ClosePresentation();
  CloseFrame();
}

}  // namespace

int RunHost(const HostOptions &options) {
  // Chosen before any other platform call, since headless and windowed runs go through different
  // backends.
  ChooseBackend(options.headless ? Backend::Headless : Backend::Sdl);
  // Only the folder and base name are known here; the other three fields start empty.
  Paths = HostPaths{options.gameFolder, options.baseName, "", "", ""};
  ReadConfiguration();
  SetProfilePath(Paths.configPath);
  SetProgramFolder(Paths.gameFolder);
  ConfigureSubsystems();
  // --entry replaces the configuration's Load before ChooseEntryScript reads it; snprintf
  // truncates it to the buffer.
  if (!options.entry.empty()) std::snprintf(Config.load, sizeof Config.load, "%s", options.entry.c_str());
  ChooseEntryScript();
  // A second start raises the first one's window; runs without one (tests,
  // CI) run side by side.
  if (Config.multiInstance == 0 && FrameHasWindow() && !TakeInstanceLock(RaiseFromOtherStart)) {
    // Another instance holds the lock: this one asks it to raise its window and exits with 0.
    AskFirstInstanceToRaise();
    return 0;
  }
  // Relative paths from here on resolve inside the game folder.
  if (!ChangeFolder(Paths.gameFolder)) {
    std::fprintf(stderr, "tamris: cannot enter the game folder %s\n", Paths.gameFolder.c_str());
    return 1;
  }
  ForgetAllFolders();
  // A cancelled disc prompt exits with 0, as a second start does.
  if (!FindDisc()) return 0;
  if (!OpenWindows()) return 1;
  // A log that cannot be opened is reported, but the game still runs.
  if (!options.log.empty() && !OpenLog(options.log))
    std::fprintf(stderr, "tamris: cannot write the log %s\n", options.log.c_str());
  SetErrorWhereSink(LogErrorWhere);

  BindAllBuiltins();
  InstallScriptCompiler();
  SetScriptFolder(Paths.scriptFolder);
  BuildLookupTables();
  if (Config.net != 0) StartSockets();
  SetAudioCapture(options.soundCapture);
  // Sound channels, MIDI, CD audio and movies all play through the mixer;
  // a movie may come without any of the others.
  if (OpenMixer()) {
    // Sound and MIDI start only when the mixer opened; CD audio below starts regardless.
    if (Config.directSound != 0) StartSound(Config.globalSound != 0);
    if (Config.directMusic != 0) StartMidi(SoundFontPath());
  }
  if (Config.cd != 0) StartCdAudio();
  SetSessionOptions(options.session);
  // Allocated apart from InitialiseScriptHost so the message can tell which of the two failed.
  const bool heap = AllocateExternArea(static_cast<uint32_t>(Config.heapSize));
  if (!heap || !InitialiseScriptHost()) {
    if (!heap)
      std::fprintf(stderr, "tamris: not enough memory for HeapSize=%d\n", Config.heapSize);
    else
      std::fprintf(stderr, "tamris: not enough memory for the %dx%d %d-bit screen\n", Config.width, Config.height,
                   Config.depth);
    // Devices end in reverse of the order they started, then the windows and the log close.
    EndCdAudio();
    EndMidi();
    EndSound();
    CloseMixer();
    CloseWindows();
    CloseLog();
    return 1;
  }
  // Seeded from the tick count, so each run draws a different sequence.
  SeedRandom(TickCount());
  ShowFrameCursor(true);
  ShowFrame();
  // Full screen is entered only after the frame has been shown.
  if (Config.fullScreen != 0) SwitchFullScreen(true);

  RunFrameLoop();
  // Read before the windows close, so SaveWindowState gets the state the session ended in.
  bool fullScreen = FrameFullScreen();
  if (!options.screenshot.empty() && !SaveScreenshot(options.screenshot))
    std::fprintf(stderr, "tamris: cannot write the screenshot %s\n", options.screenshot.c_str());
  CloseWindows();
  CloseLog();
  // Window state is saved only when there was a window.
  if (FrameHasWindow()) SaveWindowState(fullScreen);
  return SessionExitStatus();
}
