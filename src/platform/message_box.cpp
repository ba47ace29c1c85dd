// Message boxes: echo, default answers and the presenter hook.
#include "platform/message_box.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/text.h"

namespace {

// Atomic so the frame window can install or clear the presenter while other threads show boxes.
std::atomic<MessageBoxPresenter> g_presenter{nullptr};

// The buttons of each button set, left to right.
constexpr MessageBoxResult kButtons[][3] = {
    {kBoxResultOk, kBoxResultOk, kBoxResultOk},
    {kBoxResultOk, kBoxResultCancel, kBoxResultCancel},
    {kBoxResultAbort, kBoxResultRetry, kBoxResultIgnore},
    {kBoxResultYes, kBoxResultNo, kBoxResultCancel},
    {kBoxResultYes, kBoxResultNo, kBoxResultNo},
    {kBoxResultRetry, kBoxResultCancel, kBoxResultCancel},
};

}  // namespace

// The low nibble picks the button set and bits 8..11 the default button; an unknown set falls back
// to OK and an unknown button to the first. Example: kBoxYesNo | kBoxDefaultButton2 = 0x104 gives
// set 4, button 1, so kBoxResultNo (7).
int32_t DefaultBoxResult(uint32_t style) {
  uint32_t set = style & 0xF;
  if (set >= std::size(kButtons)) set = 0;
  uint32_t button = (style >> 8) & 0xF;
  return kButtons[set][button < 3 ? button : 0];
}

// An unknown set counts as OK alone, as in DefaultBoxResult.
int32_t DismissBoxResult(uint32_t style) {
  const uint32_t set = (style & 0xF) < std::size(kButtons) ? style & 0xF : 0;
  for (MessageBoxResult button : kButtons[set])
    if (button == kBoxResultCancel) return kBoxResultCancel;
  return set == kBoxOk ? kBoxResultOk : 0;
}

void EchoMessage(std::string_view text, std::string_view caption) {
  EchoLine(std::string(caption) + ": " + std::string(text));
}

// A newline is added only when missing, so a line is never doubled.
void EchoLine(std::string_view text) {
  std::string line = Cp932ToUtf8(text);
  if (line.empty() || line.back() != '\n') line += '\n';
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

void SetMessageBoxPresenter(MessageBoxPresenter presenter) { g_presenter.store(presenter); }

int32_t PresentMessageBox(std::string_view text, std::string_view caption, uint32_t style) {
  // Loaded once, so a presenter cleared meanwhile is not called as null.
  MessageBoxPresenter presenter = g_presenter.load();
  return presenter != nullptr ? presenter(text, caption, style) : DefaultBoxResult(style);
}

int32_t ShowMessageBox(std::string_view text, std::string_view caption, uint32_t style) {
  // Echoed first, so stderr shows the text while the box waits.
  EchoMessage(text, caption);
  return PresentMessageBox(text, caption, style);
}
