// The host's start: configuration, single instance, data disc, windows and
// devices in their order, the loop, and the configuration written at exit.
#pragma once

#include <string>

#include "host/session.h"

struct HostOptions {
  std::string gameFolder;  // host folder, ending in '/'
  std::string baseName;    // UTF-8
  std::string entry;       // CP932; overrides Load when not empty
  std::string log;         // log file, "-" for standard output; empty: none
  std::string screenshot;  // PNG file the last frame is written to at exit; empty: none
  std::string soundCapture;  // WAV file the headless sound output is written to; empty: none
  bool headless = false;   // the headless backend: no window, no sound device
  SessionOptions session;
};

// Binds every subsystem's built-ins to their rows of the table.
void BindAllBuiltins();

// Runs the game and returns the process's exit status.
int RunHost(const HostOptions &options);
