// Keyboard codes as games know them: a key is read either by its Windows
// virtual-key code or by its DirectInput key code (the PC set-1 scan code,
// plus 0x80 for extended keys). The host reports SDL scancodes; fixed tables
// translate them. SDL stays behind this header.
#pragma once

#include <cstdint>

// F8 shows and hides the Debug Output window, whichever window has the focus.
inline constexpr uint8_t kVirtualKeyF8 = 0x77;

// The virtual-key code and the DirectInput key code of an SDL scancode; 0 for
// a key that has none (and for anything out of range).
uint8_t VirtualKeyOfScancode(int scancode);
uint8_t DirectInputKeyOfScancode(int scancode);

// The keyboard state as a game reads it, taken from SDL's current keyboard
// state; all keys are up while SDL's video is not initialised.
//
// Virtual-key layout (directInput false): bit 7 while a key is down; bit 0 of
// Caps Lock, Num Lock and Scroll Lock while toggled on; Shift, Ctrl and Alt
// also down under their generic codes (0x10..0x12) when either side is; and
// mouseButtons (bit 0 left, 1 right, 2 middle) as the button codes 1, 2 and 4.
//
// DirectInput layout (directInput true): bit 7 while a key is down, nothing
// else.
void ReadKeyboardState(bool directInput, uint32_t mouseButtons, uint8_t state[256]);
