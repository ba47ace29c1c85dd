// CD audio: the tracks of a game's audio CD, kept as files beside the game
// (cdaudio/trackNN.ogg or .wav, NN = 01..99), played one at a time through
// the mixer with fades, a nesting pause and repeat modes.
//
// Every operation runs on the UI thread; the one refill thread of the
// playing track touches only its decoding state and ring, and hands the end
// of the track to the UI thread as a posted request.
#pragma once

#include <cstdint>

// Start-up (when the configuration's CD switch is on) and shutdown.
bool StartCdAudio();
void EndCdAudio();
// Stops the track at once (the release sequence).
void StopCdAudioNow();
// The focus pause: one level of the nesting pause.
void PauseCdAudio();
void ResumeCdAudio();
// Steps a running fade by the timer intervals passed since its last step;
// called on the UI thread every few milliseconds.
void TickCdAudio();

// Runs a CD service message; false when the message is not one of them.
bool RunCdService(uint32_t message, uint32_t wParam, uint32_t lParam, int32_t *result);

// The script's built-ins.
void BindCdBuiltins();
