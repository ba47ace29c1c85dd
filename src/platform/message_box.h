// Message boxes: the styles and results games pass and get back, as numbers.
//
// A box is modal and owned by the frame window when one exists; from a script
// thread it runs on the UI thread and the caller waits for the answer.
// Without a window (headless, or before the frame exists, or when the desktop
// cannot show one) the default button is the answer.
#pragma once

#include <cstdint>
#include <string_view>

// Styles: one button set, one icon, one default button, or'ed.
enum MessageBoxStyle : uint32_t {
  kBoxOk = 0x0,
  kBoxOkCancel = 0x1,
  kBoxAbortRetryIgnore = 0x2,
  kBoxYesNoCancel = 0x3,
  kBoxYesNo = 0x4,
  kBoxRetryCancel = 0x5,
  kBoxIconStop = 0x10,
  kBoxIconQuestion = 0x20,
  kBoxIconExclamation = 0x30,
  kBoxIconInformation = 0x40,
  kBoxDefaultButton2 = 0x100,
  kBoxDefaultButton3 = 0x200,
};

enum MessageBoxResult : int32_t {
  kBoxResultOk = 1,
  kBoxResultCancel = 2,
  kBoxResultAbort = 3,
  kBoxResultRetry = 4,
  kBoxResultIgnore = 5,
  kBoxResultYes = 6,
  kBoxResultNo = 7,
};

// Shows text (CP932) under caption (CP932) and returns the button pressed.
// The text also goes to stderr as "caption: text" in UTF-8, so a player or
// a test without a window sees it.
int32_t ShowMessageBox(std::string_view text, std::string_view caption, uint32_t style);

// The same without the copy on stderr, for callers that printed it already.
int32_t PresentMessageBox(std::string_view text, std::string_view caption, uint32_t style);

// Prints "caption: text" (UTF-8) to stderr.
void EchoMessage(std::string_view text, std::string_view caption);
// Prints one CP932 line (UTF-8) to stderr.
void EchoLine(std::string_view text);

// Where boxes go: the frame window installs a presenter for as long as it
// can show them. Null: every box takes its default button.
using MessageBoxPresenter = int32_t (*)(std::string_view text, std::string_view caption, uint32_t style);
void SetMessageBoxPresenter(MessageBoxPresenter presenter);

// The answer a box gives without anyone to press a button.
int32_t DefaultBoxResult(uint32_t style);

// The answer when the player closes the box or presses Escape: Cancel where
// the box has it, OK for the box with OK alone, and 0 for Yes/No and
// Abort/Retry/Ignore, which a player cannot close without choosing.
int32_t DismissBoxResult(uint32_t style);
