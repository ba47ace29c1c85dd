// Input built-ins: keyboard, joysticks and mouse through the service queue,
// the pointer, the cursor and the typed characters on the script thread.
#pragma once

#include <cstdint>

// The device reads, run on the UI thread by the service procedure: wParam
// and lParam as the built-ins send them (script addresses of the records).
int32_t KeyboardService(uint32_t buffer, uint32_t size);
int32_t JoystickService(uint32_t number, uint32_t record);
int32_t MouseService(uint32_t unused, uint32_t record);

// A raw axis (-32768..32767) on the scale scripts see: -1000..1000 with the
// middle half of the range reading 0.
int32_t ScaleJoystickAxis(int32_t raw);

void BindInputBuiltins();
