#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "platform/os/Time.h"
#include "tests/common/TestSupport.h"

using namespace Tamrin;

namespace {

Platform::SYSTEMTIME At(int day, int hour, int minute, int second) {
  Platform::SYSTEMTIME t{};
  t.wYear = 2026;
  t.wMonth = 12;
  t.wDay = uint16_t(day);
  t.wHour = uint16_t(hour);
  t.wMinute = uint16_t(minute);
  t.wSecond = uint16_t(second);
  return t;
}

class LogTest : public testing::Test {
 protected:
  void SetUp() override { Log::Close(); }
  void TearDown() override {
    Log::Close();
    Platform::SetLocalTimeSource(nullptr);
  }
};

}  // namespace

TEST_F(LogTest, InfoLineHasLabelTimeAndText) {
  Platform::SetLocalTimeSource([] { return At(7, 9, 5, 3); });
  Log::Init(true, false);
  EXPECT_EQ(Log::FileName(), "./Log/Log_2026_12_07_09_05_03.txt");
  Log::Info("x=%d", 5);
  Log::Warning("w");
  Log::Error("[LevelService::CreateLevel] level[%s,%s] already exists", "a", "b");
  EXPECT_EQ(TestSupport::ReadFile(Log::FileName()),
            "    [INFO] [07_09_05_03] x=5\n"
            " [WARNING] [07_09_05_03] w\n"
            "   [ERROR] [07_09_05_03] [LevelService::CreateLevel] level[a,b] already exists\n");
}

TEST_F(LogTest, NothingIsWrittenWhileBothOutputsAreOff) {
  testing::internal::CaptureStdout();
  Log::Error("lost %d", 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(std::filesystem::exists("Log"));
}

TEST_F(LogTest, TraceGoesToTheDebuggerOutputEvenWhenLoggingIsOff) {
  setenv("TAMRIN_DEBUG_OUTPUT", "1", 1);
  testing::internal::CaptureStderr();
  Log::Trace("trace %s", "me");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "trace me");
  unsetenv("TAMRIN_DEBUG_OUTPUT");
}

TEST_F(LogTest, ACaptureKeepsTheErrorLinesOfItsThreadEvenWithLoggingOff) {
  std::vector<std::string> outer, inner;
  {
    LogErrorCapture outerCapture;
    Log::Error("[Level::Load] Component %u Load Failed", 4u);
    {
      LogErrorCapture innerCapture;
      Log::Error("inner %d", 1);
      Log::Warning("not an error");
      inner = innerCapture.Lines();
    }
    ReportAssert("pLevel", "game/PlayFrame.cpp", 62);
    outer = outerCapture.Lines();
  }
  EXPECT_EQ(inner, std::vector<std::string>{"inner 1"});
  EXPECT_EQ(outer, (std::vector<std::string>{"[Level::Load] Component 4 Load Failed", "[Assert] pLevel [PlayFrame.cpp,62]"}));
  // Once the captures are gone nothing keeps a line, and nothing is written while logging is off.
  testing::internal::CaptureStdout();
  Log::Error("after");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(std::filesystem::exists("Log"));
}

TEST_F(LogTest, ACapturedErrorIsStillWrittenToTheLog) {
  Platform::SetLocalTimeSource([] { return At(1, 2, 3, 4); });
  Log::Init(false, true);
  LogErrorCapture capture;
  testing::internal::CaptureStdout();
  Log::Error("kept %s", "twice");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "   [ERROR] [01_02_03_04] kept twice\n");
  EXPECT_EQ(capture.Lines(), std::vector<std::string>{"kept twice"});
}

TEST_F(LogTest, ConsoleGetsTheSameLine) {
  Platform::SetLocalTimeSource([] { return At(1, 2, 3, 4); });
  Log::Init(false, true);
  testing::internal::CaptureStdout();
  Log::Info("hello");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "    [INFO] [01_02_03_04] hello\n");
}

TEST_F(LogTest, ASecondRunInTheSameSecondEmptiesTheFile) {
  Platform::SetLocalTimeSource([] { return At(20, 14, 10, 32); });
  Log::Init(true, false);
  Log::Info("first run");
  Log::Close();
  Log::Init(true, false);
  EXPECT_EQ(TestSupport::ReadFile(Log::FileName()), "");
}

TEST_F(LogTest, OverlongTextsAreCutToTheirBuffer) {
  Log::Init(true, false);
  const std::string big(5000, 'a');
  Log::Info("%s", big.c_str());
  Log::Error("%s", big.c_str());
  const std::string content = TestSupport::ReadFile(Log::FileName());
  const size_t firstEnd = content.find('\n');
  const std::string prefix = "    [INFO] [00_00_00_00] ";
  EXPECT_EQ(firstEnd, prefix.size() + 1023);
  EXPECT_EQ(content.size() - firstEnd - 1, prefix.size() + 2047 + 1);
}

TEST_F(LogTest, AnUnopenableFileIsReportedOnceAndTheConsoleKeepsTheLines) {
  Platform::SetLocalTimeSource([] { return At(3, 4, 5, 6); });
  Log::Init(true, true);
  // Make the log file impossible to open for appending.
  std::filesystem::remove(Log::FileName());
  std::filesystem::create_directory(Log::FileName());
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  Log::Info("one");
  Log::Info("two");
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "    [INFO] [03_04_05_06] one\n    [INFO] [03_04_05_06] two\n");
  EXPECT_EQ(err, "Critical Error: Cannot Open LogFile\n");
}

TEST_F(LogTest, AssertionsLogTheExpressionAndGoOn) {
  Log::Init(true, false);
  const int line = __LINE__ + 1;
  TAMRIN_ASSERT(1 + 1 == 3);
  TAMRIN_ASSERT(2 == 2);
  const std::string content = TestSupport::ReadFile(Log::FileName());
  EXPECT_NE(content.find("[ERROR] "), std::string::npos);
  EXPECT_NE(content.find("[Assert] 1 + 1 == 3 [LogTest.cpp," + std::to_string(line) + "]\n"),
            std::string::npos)
      << content;
  EXPECT_EQ(content.find("2 == 2"), std::string::npos);
}
