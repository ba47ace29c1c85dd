// The debug output window: in debug mode a small second window lists the
// lines a game writes with log_out. It is made hidden; F8 in either window
// shows or hides it, and its close box only hides it.
//
// After an append the new line is the top visible line; the wheel scrolls
// back. The list keeps a horizontal extent, the widest line's width in the
// list's font plus 5, which only grows until the list is cleared. At most
// 10000 lines are kept, the oldest dropped first.
//
// Appends and clears work without the window and do not paint it:
// RedrawDebugWindow paints it when it is shown and something changed, so the
// caller may call that once per tick however many lines arrived.
//
// All on the UI thread, after SDL's video subsystem is initialised.
#pragma once

#include <string_view>

// False when SDL cannot make the window; the log still works without it.
bool CreateDebugWindow();
void DestroyDebugWindow();
bool DebugWindowExists();

void AppendDebugLine(std::string_view cp932);
void ClearDebugLines();
int DebugLineCount();
int DebugHorizontalExtent();  // 0 when empty

void ToggleDebugWindow();
bool DebugWindowShown();

// Offers one SDL event (a const SDL_Event *) to the window. True when the
// event was the debug window's, which then dealt with it: its buttons, close
// box, exposure, wheel and keys while it has the focus. An F8 there sets *f8
// so the caller does what an F8 in the main window does.
bool HandleDebugWindowEvent(const void *sdlEvent, bool *f8);

void RedrawDebugWindow();
