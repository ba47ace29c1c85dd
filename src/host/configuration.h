// The configuration files: reading HostConfig in its layers at start-up and
// writing the window state back at exit.
#pragma once

#include <string>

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

// The entry script and its folder, from Load (or main.c in the folder named
// after the game).
void ChooseEntryScript();

// Writes FullScreen and the window bounds to Paths.configPath.
void SaveWindowState(bool fullScreen);
