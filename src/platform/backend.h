// The platform's two backends: SDL, for a player at a desktop, and headless,
// for runs without one (tests, CI): no window, no desktop clipboard, message
// boxes answered with their default button.
//
// One is chosen at start-up, before any platform service is used, and every
// service answers from it from then on; until then the services are headless,
// as unit tests use them. The engine never asks which backend it has: where
// its own rules differ, it asks what the platform can do (FrameHasWindow).
#pragma once

enum class Backend { Sdl, Headless };

void ChooseBackend(Backend backend);
