// The error box: the one way the runtime tells the player why something failed.
//
// ErrorBox formats its text (CP932) and shows its first 255 bytes when its
// level passes the configured gate: level 1 for system and script failures,
// level 2 for file failures, and a gate of 0 silences everything. The whole
// text also goes to stderr as UTF-8, so a player or a test sees why a game
// stopped even without a window.
#pragma once

// Shows the formatted text and returns the box's result (1, OK), or the
// configured level when the gate rejects the message.
[[gnu::format(printf, 2, 3)]] int ErrorBox(unsigned level, const char *format, ...);

// The gate: messages of a level above it are not shown. Starts at 1.
void SetErrorLevel(unsigned level);
unsigned ErrorLevel();
