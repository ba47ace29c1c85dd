// One running copy per user. A game that forbids a second copy of the runtime
// makes a later start ask the running one to raise its window, then exit.
//
// The lock is a listening abstract UNIX socket: held while the process lives,
// gone with it however it ends. Abstract names are machine-wide, so the name
// carries the user id, and peers of another user are not listened to.
#pragma once

#include <string>

// True when this process is the first: it now holds the name until it exits,
// and each later start's request calls raise on a listener thread. False when
// another instance holds it. Also true when no lock can be had (no sockets, or
// another user squats our name), so that the game still runs.
bool TakeInstanceLock(void (*raise)());

// From a later start: asks the holder to raise its window; false when nobody
// answered. Returns after the holder has called its raise.
bool AskFirstInstanceToRaise();

// For tests: the name (without the leading NUL) is overridable so tests do not
// collide with a running game.
void SetInstanceLockName(const std::string &name);
