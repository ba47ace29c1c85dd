// HostConfig: every configuration value, one record for the process.
//
// The host fills it from the configuration files at start-up, before any
// window exists; every subsystem reads it. The defaults here are what a field
// holds when no file sets it. Strings are CP932 and NUL-terminated.
#pragma once

#include <cstdint>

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
  int32_t programSize = 0;
  int32_t stackSize = 262144;
  int32_t heapSize = 8388608;
};

extern HostConfig Config;
