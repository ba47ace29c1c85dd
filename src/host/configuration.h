// The configuration: every value of the game's configuration files, read in
// their layers at start-up and checked once; the subsystems are handed the
// values they need (ConfigureSubsystems). The window state is written back at
// exit. Strings are CP932 and NUL-terminated; the defaults are what a field
// holds when no file sets it.
#pragma once

#include <cstdint>
#include <string>

struct HostConfig {
  // General
  char company[260] = "";
  char product[260] = "";
  int32_t inheritance = 1;
  int32_t debugMode = 0;  // Debug Output dialog; argument counts of built-in calls are checked
  int32_t error = 1;      // level gate of the error box
  int32_t multiInstance = 0;
  char title[256] = "";
  int32_t fileSystem = 1;  // bit 0: archives, bit 1: plain files
  // Window
  int32_t resize = 0;
  int32_t restoreBounds = 1;
  int32_t windowLeft = 0;
  int32_t windowTop = 0;
  int32_t windowWidth = 0;
  int32_t windowHeight = 0;
  // Screen
  int32_t width = 1280;
  int32_t height = 720;
  int32_t depth = 24;
  int32_t fullScreen = 0;
  int32_t fixedAspectRatio = 1;
  int32_t smoothing = 1;
  // System
  int32_t multiThreading = 1;
  int32_t direct3D = 1;
  int32_t directSound = 1;
  int32_t directMusic = 0;
  int32_t directInput = 0;
  int32_t net = 0;
  // Drive
  int32_t cd = 0;
  char cdRom[256] = "";
  char cdDir[256] = "";
  // Option
  int32_t globalFocus = 1;
  int32_t globalSound = 1;
  // Cleared by a script thread that ends the session, read by the UI thread:
  // access it through std::atomic_ref.
  int32_t confirmation = 1;
  // Script
  char load[260] = "";
  char soundFont[260] = "";  // [System] SoundFont: the General MIDI font; empty: the system's
  int32_t programSize = 0;
  int32_t stackSize = 262144;
  int32_t heapSize = 8388608;
};

extern HostConfig Config;


struct HostPaths {
  std::string gameFolder;    // host folder of the game, ending in '/'
  std::string baseName;      // the game's base name (UTF-8), names its .cfg, .bin and script folder
  std::string configPath;    // host path of the configuration file written at exit
  std::string scriptFolder;  // CP932, ending in a separator or empty
  std::string entryScript;   // CP932 file name under the script folder
};

extern HostPaths Paths;

// Reads every key present in one file over the current values.
void ReadConfigurationFile(const std::string &path);

// Resets HostConfig to its defaults and reads the game's files in order: the
// one named after the game, then (with Inheritance) configure.cfg and the
// per-user one under the documents folder, which is created when Company and
// Product name it. Sets Paths.configPath to the last file named.
void ReadConfiguration();

// Hands every subsystem the values it takes from the configuration: the
// error level, the file sources, the script sizes and debug checks, the
// virtual screen, the switches setsystem turns.
void ConfigureSubsystems();

// The entry script and its folder, from Load (or main.c in the folder named
// after the game).
void ChooseEntryScript();

// Writes FullScreen and the window bounds to Paths.configPath.
void SaveWindowState(bool fullScreen);
