// The error box: the one way the runtime tells the player why something failed.
//
// ErrorBox formats its text (CP932) and shows its first 255 bytes when its
// level passes the configured gate: level 1 for system and script failures,
// level 2 for file failures, and a gate of 0 silences everything. The whole
// text also goes to stderr as UTF-8, so a player or a test sees why a game
// stopped even without a window. ErrorBoxAt adds a line saying where a
// script failed: after the text on stderr and in the log, never in the box,
// whose text stays the system's own.
#pragma once

#include <string_view>

// Shows the formatted text and returns the box's result (1, OK), or the
// configured level when the gate rejects the message.
[[gnu::format(printf, 2, 3)]] int ErrorBox(unsigned level, const char *format, ...);

// ErrorBox with the line that says where (CP932, no line feed). The line is
// printed and handed to the where-sink before the box shows, so the log has
// it while the box waits for the player; a rejected box prints neither.
[[gnu::format(printf, 3, 4)]] int ErrorBoxAt(unsigned level, std::string_view where, const char *format, ...);

// Where the where-lines go besides stderr (the host's log); null: nowhere.
void SetErrorWhereSink(void (*sink)(std::string_view cp932));

// The gate: messages of a level above it are not shown. Starts at 1.
void SetErrorLevel(unsigned level);
