// The service procedure: what each service message does on the UI thread.
#pragma once

#include <cstdint>

// Installs the procedure (script-host start) or removes it (release).
void InstallServices();
void RemoveServices();

// Runs one service message; 0 for a message whose service does not exist.
int32_t RunService(uint32_t message, uint32_t wParam, uint32_t lParam);
