// The server's log lines: hourly files with the bare texts, the console with the
// time text before PrintLog lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "platform/os/Time.h"
#include "server/Log.h"
#include "tests/common/TestSupport.h"

using ZemtalServer::PrintLog;
using ZemtalServer::PrintLogPlain;

namespace {

Platform::SYSTEMTIME At(int year, int month, int day, int hour, int minute, int second) {
  Platform::SYSTEMTIME t{};
  t.wYear = uint16_t(year);
  t.wMonth = uint16_t(month);
  t.wDay = uint16_t(day);
  t.wHour = uint16_t(hour);
  t.wMinute = uint16_t(minute);
  t.wSecond = uint16_t(second);
  return t;
}

// Runs f with standard output going to a file and returns what it printed.
template <class F>
std::string Captured(F f) {
  std::fflush(stdout);
  int saved = ::dup(1);
  FILE* sink = std::fopen("console.txt", "w+b");
  ::dup2(::fileno(sink), 1);
  f();
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  std::fclose(sink);
  return TestSupport::ReadFile("console.txt");
}

class ServerLog : public ::testing::Test {
 protected:
  void TearDown() override { Platform::SetLocalTimeSource({}); }
};

TEST_F(ServerLog, ConsoleShowsTheUnpaddedTimeTextAndTheFileTheBareText) {
  Platform::SetLocalTimeSource([] { return At(2026, 1, 5, 9, 3, 7); });
  bool ok = false;
  std::string console = Captured([&] { ok = PrintLog("# New client connected : 0x%x(0x%x)\n", 3u, 17u); });
  EXPECT_TRUE(ok);
  EXPECT_EQ(console, "[2026-1-5 9:3:7] # New client connected : 0x3(0x11)\n\n");
  EXPECT_EQ(TestSupport::ReadFile("LOG_2026-1-5 9.log"), "# New client connected : 0x3(0x11)\n");
}

TEST_F(ServerLog, PlainLinesPassUnchangedAndAppend) {
  Platform::SetLocalTimeSource([] { return At(2026, 12, 31, 23, 59, 59); });
  std::string console = Captured([] {
    PrintLogPlain("\t- GameIocp Begin\t:");
    PrintLogPlain("[ OK ]\n");
  });
  EXPECT_EQ(console, "\t- GameIocp Begin\t:[ OK ]\n");
  EXPECT_EQ(TestSupport::ReadFile("LOG_2026-12-31 23.log"), "\t- GameIocp Begin\t:[ OK ]\n");
}

TEST_F(ServerLog, EachHourStartsItsOwnFile) {
  int hour = 10;
  Platform::SetLocalTimeSource([&] { return At(2026, 3, 4, hour, 59, 59); });
  Captured([&] {
    PrintLogPlain("before");
    hour = 11;
    PrintLogPlain("after");
  });
  EXPECT_EQ(TestSupport::ReadFile("LOG_2026-3-4 10.log"), "before");
  EXPECT_EQ(TestSupport::ReadFile("LOG_2026-3-4 11.log"), "after");
}

TEST_F(ServerLog, AnUnopenableLogFileStillReachesTheConsole) {
  Platform::SetLocalTimeSource([] { return At(2026, 6, 7, 8, 9, 10); });
  std::filesystem::create_directory("LOG_2026-6-7 8.log");  // a folder cannot be appended to
  bool ok = true;
  std::string console = Captured([&] { ok = PrintLog("! OnIoDisconnected : ConnectedUser->reload"); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(console, "[2026-6-7 8:9:10] ! OnIoDisconnected : ConnectedUser->reload\n");
}

TEST_F(ServerLog, LongTextsAreCutAtTheFormatBuffer) {
  Platform::SetLocalTimeSource([] { return At(2026, 2, 2, 2, 2, 2); });
  std::string big(6000, 'x');
  Captured([&] { PrintLogPlain("%s", big.c_str()); });
  EXPECT_EQ(TestSupport::ReadFile("LOG_2026-2-2 2.log"), std::string(4095, 'x'));
}

}  // namespace
