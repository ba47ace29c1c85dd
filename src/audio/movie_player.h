// Movies: one movie or sound file at a time, its pictures shown over the
// game's picture in the video rectangle and its sound played through the
// mixer, in time with each other.
//
// Every operation runs on the UI thread, reached through service messages,
// and never waits for the decoder: a thread of the open movie decodes ahead,
// shows each picture when the sound has reached its time, and posts the end
// of the movie to the UI thread.
#pragma once

#include <cstdint>

// Runs a movie service message; false when the message is not one of them.
bool RunMovieService(uint32_t message, uint32_t wParam, uint32_t lParam, int32_t *result);

// The focus pause: one pause level each.
void PauseMovie();
void ResumeMovie();
// Closes the open movie (the release sequence and shutdown).
void CloseMovie();

// The script's built-ins.
void BindMovieBuiltins();

// Since start-up: pictures shown, and pictures decoded but never shown
// because their time had passed.
uint64_t MoviePicturesShown();
uint64_t MoviePicturesDropped();
