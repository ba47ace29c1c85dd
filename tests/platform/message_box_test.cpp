// Message boxes without a window, and the error box's gate and length.
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/error_box.h"

namespace {

// Without a window, the text goes to stderr as "caption: text". The result is that of the default
// button: the first unless kBoxDefaultButton2 or kBoxDefaultButton3 picks another.
TEST(MessageBoxTest, WithoutAWindowTheDefaultButtonAnswers) {
  struct Case {
    uint32_t style;
    int32_t result;
  } const cases[] = {
      {kBoxOk, kBoxResultOk},
      {kBoxOkCancel | kBoxIconQuestion, kBoxResultOk},
      {kBoxOkCancel | kBoxDefaultButton2, kBoxResultCancel},
      {kBoxRetryCancel, kBoxResultRetry},
      {kBoxYesNoCancel | kBoxDefaultButton3, kBoxResultCancel},
      {kBoxYesNo | kBoxDefaultButton2, kBoxResultNo},
      {kBoxAbortRetryIgnore | kBoxDefaultButton2, kBoxResultRetry},
  };
  for (const Case &c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(ShowMessageBox("text", "caption", c.style), c.result) << c.style;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "caption: text\n");
  }
}

// Closing the box gives Cancel when the style has it, OK for a plain OK box, and 0 for styles with
// neither.
TEST(MessageBoxTest, ClosingTheBoxCancelsWhereItCan) {
  struct Case {
    uint32_t style;
    int32_t result;
  } const cases[] = {
      {kBoxOk, kBoxResultOk},
      {kBoxOkCancel, kBoxResultCancel},
      {kBoxRetryCancel | kBoxDefaultButton2, kBoxResultCancel},
      {kBoxYesNoCancel, kBoxResultCancel},
      {kBoxYesNo | kBoxDefaultButton2, 0},
      {kBoxAbortRetryIgnore, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(DismissBoxResult(c.style), c.result) << c.style;
}

std::string g_shown;

// Records what would be shown as "caption|text". It answers kBoxResultOk only for the plain OK
// style and -1 otherwise.
int32_t Capture(std::string_view text, std::string_view caption, uint32_t style) {
  g_shown = std::string(caption) + "|" + std::string(text);
  return style == kBoxOk ? kBoxResultOk : -1;
}

// At error level 1, a level-2 box is turned away: it returns 1 and shows nothing. A level-1 box is
// shown with its text cut to 255 characters, while stderr gets all 300. Level 0 silences boxes and
// returns 0. The level and presenter are set back at the end, so later tests start at level 1 with
// no presenter.
TEST(ErrorBoxTest, GateAndLengthLimit) {
  SetMessageBoxPresenter(Capture);
  SetErrorLevel(1);
  testing::internal::CaptureStderr();
  g_shown.clear();
  EXPECT_EQ(ErrorBox(2, "file error"), 1) << "a rejected box answers the gate";
  EXPECT_EQ(g_shown, "");
  EXPECT_EQ(ErrorBox(1, "%s", std::string(300, 'x').c_str()), kBoxResultOk);
  EXPECT_EQ(g_shown, "ERROR : Error|" + std::string(255, 'x'));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR : Error: " + std::string(300, 'x') + "\n")
      << "stderr gets the whole text";
  SetErrorLevel(0);
  g_shown.clear();
  EXPECT_EQ(ErrorBox(1, "silenced"), 0);
  EXPECT_EQ(g_shown, "");
  SetErrorLevel(1);
  SetMessageBoxPresenter(nullptr);
}

}  // namespace
