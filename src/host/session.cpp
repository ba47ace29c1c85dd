// The session: entry script, session end, stop and release sequences.
#include "host/session.h"

#include <atomic>

#include "audio/cd_audio.h"
#include "audio/midi_player.h"
#include "audio/mixer.h"
#include "audio/movie_player.h"
#include "audio/sound_channels.h"
#include "compiler/compiler.h"
#include "files/pack_files.h"
#include "graphics/graphics.h"
#include "host/configuration.h"
#include "host/entry_report.h"
#include "host/frame.h"
#include "host/services.h"
#include "host/system_file.h"
#include "platform/clock.h"
#include "platform/frame_window.h"
#include "platform/service_queue.h"
#include "platform/sockets.h"
#include "runtime/lookup_tables.h"
#include "runtime/runtime_builtins.h"
#include "system/network.h"
#include "system/system_builtins.h"
#include "vm/dispatch.h"
#include "vm/interpreter.h"
#include "vm/program.h"
#include "vm/script_settings.h"
#include "vm/threads.h"

namespace {

// Set by SetSessionOptions and kept until its next call; SessionTick reads only its quitAfter.
SessionOptions g_options;
bool g_started = false;       // the entry script was asked for
bool g_entryRunning = false;  // and got a thread
// Tick count of the first SessionTick. The quit-after test measures from it by unsigned
// subtraction: with quitAfter 5000 and a start at 1000, the first tick at 6000 or later closes.
uint32_t g_startTime = 0;

// A script ended the session: close as the close box would, without asking,
// on the UI thread.
void EndSession() {
  // Cleared before the close is posted, so RequestClose finds no confirmation to ask for when it
  // later runs on the UI thread.
  std::atomic_ref(Config.confirmation).store(0);
  PostToUiThread(RequestClose);
}

// Like EndSession, but RequestClose is called directly rather than posted; SessionTick uses it.
void CloseWithoutAsking() {
  std::atomic_ref(Config.confirmation).store(0);
  RequestClose();
}

}  // namespace

void SetSessionOptions(const SessionOptions &options) {
  g_options = options;
  // With both flags reset, the next SessionTick starts the entry script again, and
  // SessionExitStatus answers 1 until a thread takes it.
  g_started = false;
  g_entryRunning = false;
}

bool InitialiseScriptHost() {
  // Releasing first also removes the service procedure, which InstallServices then puts back.
  ReleaseAllServices();
  ClearExportTable();
  InstallServices();
  if (!StartGraphics()) return false;
  ClosePackFiles();
  SetTrapHook(DispatchTrap);
  SetScriptHostHooks({PumpFrameEvents, EndSession});
  // Cleared so that a stop left by an earlier session does not halt the threads this one starts.
  StopFlag.store(0);
  return true;
}

void StartEntryScript(const std::string &name) {
  // An empty name starts nothing, so g_entryRunning stays false and the exit status is 1.
  if (name.empty()) return;
  VmContext *context = LoadScriptProgram(name.c_str(), ScriptConfig.programSize, ScriptConfig.stackSize);
  if (context == nullptr) {
    ExplainMissingEntryScript(Paths.scriptFolder, name);
    return;
  }
  // A negative result means no thread took the context, so it is destroyed here.
  if (StartScriptThread(context, false) < 0) {
    DestroyContext(context);
    return;
  }
  g_entryRunning = true;
}

void SessionTick() {
  // Runs only on the first tick. The start time is taken before the entry script compiles, so
  // compile time counts toward quitAfter.
  if (!g_started) {
    g_started = true;
    g_startTime = TickCount();
    StartEntryScript(Paths.entryScript);
  }
  if (g_options.quitAfter != 0 && TickCount() - g_startTime >= g_options.quitAfter) CloseWithoutAsking();
  // Without a window nobody can close the session, so its last thread does.
  if (!FrameHasWindow() && LiveScriptThreads() == 0) CloseWithoutAsking();
}

void ReleaseAllServices() {
  CloseMovie();
  FreeAllSounds();
  FreeMidi();
  StopCdAudioNow();
  CloseNetwork();
  UnloadExtensions();
  EndRegularExpressions();
  ClosePackFiles();
  RemoveServices();
  WriteBackSystemFile();
}

void ShutdownHost() {
  StopAllScripts();
  ReleaseAllServices();
  EndCdAudio();
  EndMidi();
  EndSound();
  CloseMixer();
  EndGraphics();
  FreeExternArea();
  StopSockets();
  FreeLookupTables();
}

int SessionExitStatus() {
  // Checked first: a session whose entry script never ran answers 1 even when script errors were
  // counted.
  if (!g_entryRunning) return 1;
  return ScriptErrors.load() != 0 ? 2 : 0;
}
