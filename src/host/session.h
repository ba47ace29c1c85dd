// The script session on the host side: starting the entry script, the ways a
// session ends, and the stop, release and shutdown sequences.
#pragma once

#include <string>

struct SessionOptions {
  uint32_t quitAfter = 0;  // milliseconds until the session closes as the close box does; 0: never
};

// Begins a session: the entry script is started at its first tick.
void SetSessionOptions(const SessionOptions &options);

// Prepares the script machine: drops what an earlier session left, installs
// the service procedure and the trap handler, lends the thread loop its hooks.
// False when the screen page cannot be created.
bool InitialiseScriptHost();

// The start-script request: compiles the entry script and starts it on a
// thread. A failure leaves the session idle (the window stays open).
void StartEntryScript(const std::string &name);

// Called by the loop about every 10 ms: starts the entry script once, ends a
// session without a window once no script thread is left (nobody could close
// it), and closes at the quit-after time.
void SessionTick();

// Frees every service object and writes the system file back.
void ReleaseAllServices();
// Stops every script, releases the services and the devices.
void ShutdownHost();

// 0; 1 when the entry script never started (it failed to compile); 2 when a
// script stopped with a runtime error.
int SessionExitStatus();
