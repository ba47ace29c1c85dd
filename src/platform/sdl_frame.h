// What the SDL halves of the frame window and the presentation share; only
// the SDL backend's files include this.
#pragma once

#include <SDL.h>

// The frame window, null while there is none.
SDL_Window *SdlFrameWindow();

// An event that concerns the picture (exposure, a new size, a lost
// renderer); the frame's event handling offers each window and render event.
void HandlePresentationEvent(const SDL_Event &event);
