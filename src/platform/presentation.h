// The picture in the frame window: one frame of Width x Height pixels that
// the engine converts the view page into, and its presentation.
//
// Pixels are 32-bit words 0xXXRRGGBB (the top byte is not shown), rows top
// down, width words apart. The engine writes them under the display lock and
// then marks what it changed; the UI thread uploads that part and draws the
// frame, so a script never waits for a presentation. On SDL the frame fills
// the client area in pixels (smooth through a renderer, or nearest on the
// window surface), or the centred rectangle of its own aspect in full screen
// when the aspect is kept. Headless it stays in memory, which is what a
// screenshot shows.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/frame_window.h"

struct PresentationSetup {
  int32_t width, height;  // the frame
  bool renderer;          // a renderer with smooth scaling; false: the window surface
  bool keepAspect;        // in full screen, the frame keeps its aspect, centred on black
};

// After OpenFrame, on the UI thread. False when the frame's memory cannot be
// had; a backend that cannot draw falls back to a simpler way and says so on
// stderr.
bool OpenPresentation(const PresentationSetup &setup);
// Before CloseFrame.
void ClosePresentation();

// Serialises the frame's pixels between the engine and the presentation;
// other drawing into what is shown (sprites) takes it too.
std::mutex &DisplayLock();

// The frame's pixels, null before OpenPresentation; under DisplayLock.
uint32_t *FramePixels();

// Under DisplayLock: the rectangle of the frame changed. The UI thread shows
// the frame soon; the call does not wait for it.
void PresentFrame(FrameRect changed);

// Under DisplayLock: true once after the frame's presentation lost its
// picture (a resize, a lost renderer), so the next conversion takes the
// whole view page.
bool TakeFullRefresh();

// A copy of the frame as last converted: width * height words. False before
// OpenPresentation.
bool CopyFrame(std::vector<uint32_t> *pixels, int32_t *width, int32_t *height);

// The rectangle of the client area (output pixels) the frame is drawn into.
FrameRect PictureRect(int32_t clientWidth, int32_t clientHeight, int32_t width, int32_t height, bool keepAspect);
