// The line that says where a script failed: after the error box's text on
// stderr, and in the log file, as UTF-8; a log on the standard output leaves
// it to stderr, and a silenced box takes it along.
#include "host/debug_log.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/error_box.h"
#include "temp_folder.h"

namespace {

const char kWhere[] = "    at \x83\x51\x81\x5B\x83\x80.c(3) in main, thread 2";  // ゲーム.c
const char kWhereUtf8[] = "    at \xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.c(3) in main, thread 2\n";

class DebugLogTest : public testing::Test {
 protected:
  void SetUp() override { SetErrorWhereSink(LogErrorWhere); }
  void TearDown() override {
    CloseLog();
    SetErrorWhereSink(nullptr);
    SetErrorLevel(1);
  }

  std::string LogText() {
    std::ifstream in(log_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  TempFolder temp_{"tamris-log"};
  const std::string log_ = (temp_.path() / "log.txt").string();
};

TEST_F(DebugLogTest, WhereLineFollowsTheBoxOnStderrAndGoesToTheLog) {
  ASSERT_TRUE(OpenLog(log_));
  testing::internal::CaptureStderr();
  ErrorBoxAt(1, kWhere, "%s", "Divide by zero error.");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("ERROR : Error: Divide by zero error.\n") + kWhereUtf8);
  CloseLog();
  EXPECT_EQ(LogText(), kWhereUtf8);
}

TEST_F(DebugLogTest, WhereLineIsWrittenOnceWhenTheLogIsStandardOutput) {
  ASSERT_TRUE(OpenLog("-"));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ErrorBoxAt(1, kWhere, "%s", "Divide by zero error.");
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_NE(errors.find(kWhereUtf8), std::string::npos) << errors;
}

TEST_F(DebugLogTest, SilencedBoxesSayNothingAnywhere) {
  ASSERT_TRUE(OpenLog(log_));
  SetErrorLevel(0);
  testing::internal::CaptureStderr();
  ErrorBoxAt(1, kWhere, "%s", "Divide by zero error.");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  CloseLog();
  EXPECT_EQ(LogText(), "");
}

}  // namespace
