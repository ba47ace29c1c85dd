// The picture in the frame window: one frame of Width x Height pixels that
// the engine converts the view page into, and its presentation.
//
// Pixels are 32-bit words 0xXXRRGGBB (the top byte is not shown), rows top
// down. The engine writes them under the display lock and then asks for a
// presentation, which the UI thread makes soon, so a script never waits for
// one. Where the backend lets it, the frame is the memory of the texture the
// window draws from, so that converting the view page is also its upload.
// On SDL the frame fills
// the client area in pixels (smooth through a renderer, or nearest on the
// window surface), or the centred rectangle of its own aspect in full screen
// when the aspect is kept. Headless it stays in memory, which is what a
// screenshot shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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

// Where the frame's pixels are: rows `pitch` words apart. Valid while
// DisplayLock is held; `first` is null before OpenPresentation.
struct FramePixels {
  uint32_t *first;
  size_t pitch;
  uint32_t *Row(int32_t y) const { return first + static_cast<size_t>(y) * pitch; }
};
FramePixels FrameMemory();

// The frame (changed under DisplayLock) or the movie over it changed. The UI
// thread shows it soon; the call does not wait for it.
void PresentFrame();

// Under DisplayLock: true once after the frame's presentation lost its
// picture (a resize, a lost renderer), so the next conversion takes the
// whole view page.
bool TakeFullRefresh();

// A movie's picture: 8-bit YUV 4:2:0 in three planes (Y, then U and V at
// half size, rounded up), studio range.
struct VideoPicture {
  int32_t width, height;
  const uint8_t *planes[3];
  int32_t pitches[3];
  bool bt709;                   // the HD colour matrix; false: the SD one
  double aspect;                // width over height as shown, the pixels' own shape included
  std::shared_ptr<void> owner;  // keeps the planes alive
};

// Any thread. Shows the picture over the frame, fitted with its aspect into
// `rect` (frame pixels; empty: the whole frame) whose rest is black, and
// asks for a presentation. A null picture shows the frame alone again.
void ShowVideo(std::shared_ptr<const VideoPicture> picture, FrameRect rect);
// The picture shown over the frame now, and its rectangle (never empty).
std::shared_ptr<const VideoPicture> ShownVideo(FrameRect *rect);
// Converts the picture into `area` of a 32-bit target (0xXXRRGGBB words,
// rows `pitch` words apart): black where the fitted picture does not reach,
// each pixel from the nearest picture pixel. `area` must lie in the target.
void DrawVideo(const VideoPicture &picture, FrameRect area, uint32_t *target, size_t pitch);
// The part of `area` a picture of that aspect fills, centred.
FrameRect FitVideo(FrameRect area, double aspect);

// A copy of the picture as last converted, the movie over it: width * height
// words. False before OpenPresentation.
bool CopyFrame(std::vector<uint32_t> *pixels, int32_t *width, int32_t *height);

// The rectangle of the client area (output pixels) the frame is drawn into.
FrameRect PictureRect(int32_t clientWidth, int32_t clientHeight, int32_t width, int32_t height, bool keepAspect);
