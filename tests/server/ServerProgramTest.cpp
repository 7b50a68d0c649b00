// The console program: start-up and stop texts, a taken port, the ways to stop.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <cstdio>
#include <ctime>

#include "tests/common/CrashInsideMalloc.h"
#include "tests/common/TestSupport.h"
#include "tests/server/ServerHarness.h"

using namespace ServerTest;

namespace {

const char* const kStartup =
    "[T] # Zemtal Game Server Startup #\n\n\n"
    "[T] + Prepare Startup\n\n"
    "[T] \t- Winsock2 DLL loading\t:\n"
    "[ OK ]\n"
    "\t- MiniDump System Begin\t:[ OK ]\n"
    "+ GameIocp Startup\n"
    "\t- GameIocp Begin\t:[ OK ]\n"
    "\n"
    "[T] # Zemtal Game Server Running... #\n\n";

const char* const kStop =
    "+ Prepare Stop\n"
    "\t- GameIocp End\t: [ OK ]\n"
    "\t- Winsock2 DLL unloading\t: [ OK ]\n"
    "\t- MiniDump System End\t: [ OK ]\n\n"
    "[T] # Zemtal Game Server Stopped... #\n\n"
    "Press any key... \n";

std::string LogFiles() {
  std::string all;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    std::string name = entry.path().filename().string();
    if (name.rfind("LOG_", 0) != 0) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    all += s.str();
  }
  return all;
}

class ServerProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!EnterFreshNetworkNamespace()) GTEST_SKIP() << "needs root for a network namespace";
  }
};

TEST_F(ServerProgram, StartsAndStopsWithTheExactTextsAndLogsThemBare) {
  ServerProcess server;
  ASSERT_TRUE(server.start());
  ASSERT_TRUE(server.waitRunning()) << server.output();
  EXPECT_EQ(MaskTimes(server.output()), kStartup);
  server.pressKey();
  ASSERT_TRUE(server.waitForOutput("Press any key... \n")) << server.output();
  // Still waiting for the last key.
  EXPECT_EQ(server.waitExit(200), -1);
  server.pressKey();
  EXPECT_EQ(server.waitExit(), 0);
  EXPECT_EQ(MaskTimes(server.output()), std::string(kStartup) + kStop);
  // Each line once: nothing repeats on the other stream of the terminal.
  EXPECT_EQ(server.errors(), "");
  EXPECT_EQ(LogFiles(),
            "# Zemtal Game Server Startup #\n\n+ Prepare Startup\n\t- Winsock2 DLL loading\t:[ OK ]\n"
            "\t- MiniDump System Begin\t:[ OK ]\n+ GameIocp Startup\n\t- GameIocp Begin\t:[ OK ]\n\n"
            "# Zemtal Game Server Running... #\n+ Prepare Stop\n\t- GameIocp End\t: [ OK ]\n"
            "\t- Winsock2 DLL unloading\t: [ OK ]\n\t- MiniDump System End\t: [ OK ]\n\n"
            "# Zemtal Game Server Stopped... #\nPress any key... \n");
}

TEST_F(ServerProgram, TakenPortFailsAtListenAndStops) {
  int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(kPort);
  ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(blocker, 1), 0);
  ServerProcess server;
  ASSERT_TRUE(server.start());
  ASSERT_TRUE(server.waitForOutput("Press any key... \n")) << server.output();
  EXPECT_EQ(MaskTimes(server.output()),
            "[T] # Zemtal Game Server Startup #\n\n\n"
            "[T] + Prepare Startup\n\n"
            "[T] \t- Winsock2 DLL loading\t:\n"
            "[ OK ]\n"
            "\t- MiniDump System Begin\t:[ OK ]\n"
            "+ GameIocp Startup\n"
            "\t- GameIocp Begin\t:listenSession.tcpListen[ FAIL ]\n\n"
            "[T] # Zemtal Game Server Stopped... #\n\n"
            "Press any key... \n");
  server.pressKey();
  // A server that never listened has failed: a service manager must see it.
  EXPECT_EQ(server.waitExit(), 1);
  EXPECT_EQ(server.errors(), "ZemtalGameServer: cannot start on TCP port 11550: Address already in use\n");
  ::close(blocker);
}

// A second server on the port the first one holds: the same failure, told the same way.
TEST_F(ServerProgram, ASecondServerOnABusyPortSaysWhyAndFails) {
  ServerProcess first;
  ASSERT_TRUE(first.start());
  ASSERT_TRUE(first.waitRunning()) << first.output();
  ServerProcess second;
  ASSERT_TRUE(second.start());
  ASSERT_TRUE(second.waitForOutput("Press any key... \n")) << second.output();
  EXPECT_NE(second.output().find("\t- GameIocp Begin\t:listenSession.tcpListen[ FAIL ]\n"), std::string::npos)
      << second.output();
  second.closeInput();
  EXPECT_EQ(second.waitExit(), 1);
  EXPECT_NE(second.errors().find("Address already in use"), std::string::npos) << second.errors();
  // The first one is untouched and still stops cleanly.
  first.pressKey();
  ASSERT_TRUE(first.waitForOutput("Press any key... \n")) << first.output();
  first.pressKey();
  EXPECT_EQ(first.waitExit(), 0);
  EXPECT_EQ(first.errors(), "");
}

TEST_F(ServerProgram, ACrashWritesADumpNamedAfterTheLocalTime) {
  ServerProcess server;
  ASSERT_TRUE(server.start());
  ASSERT_TRUE(server.waitRunning()) << server.output();
  server.signal(SIGSEGV);
  EXPECT_EQ(server.waitExit(), 128 + SIGSEGV);
  std::vector<std::string> dumps;
  for (const auto& entry : std::filesystem::directory_iterator("."))
    if (entry.path().extension() == ".dmp") dumps.push_back(entry.path().filename().string());
  ASSERT_EQ(dumps.size(), 1u);
  int y, mo, d, h, mi, s;
  char tail[8] = {};
  ASSERT_EQ(std::sscanf(dumps[0].c_str(), "%d-%d-%d %d_%d_%d%7s", &y, &mo, &d, &h, &mi, &s, tail), 7)
      << dumps[0];
  EXPECT_STREQ(tail, ".dmp");
  EXPECT_EQ(dumps[0], std::to_string(y) + "-" + std::to_string(mo) + "-" + std::to_string(d) + " " +
                          std::to_string(h) + "_" + std::to_string(mi) + "_" + std::to_string(s) + ".dmp");
  EXPECT_GT(std::filesystem::file_size(dumps[0]), 0u);
}

// A zone of its own, given as a POSIX text (no zone files), far from UTC and not on a
// whole hour: a dump named from an offset that was never cached shows at once.
constexpr const char* kDumpZone = "ZMT-5:45";
constexpr time_t kDumpZoneOffset = 5 * 3600 + 45 * 60;

std::string DumpNameAt(time_t utc) {
  const time_t local = utc + kDumpZoneOffset;
  tm t{};
  gmtime_r(&local, &t);
  return std::to_string(t.tm_year + 1900) + "-" + std::to_string(t.tm_mon + 1) + "-" + std::to_string(t.tm_mday) +
         " " + std::to_string(t.tm_hour) + "_" + std::to_string(t.tm_min) + "_" + std::to_string(t.tm_sec) + ".dmp";
}

struct CrashCase {
  const char* name;
  int trigger;  // what the preloaded library answers with its crash
};

class ServerCrash : public ServerProgram, public ::testing::WithParamInterface<CrashCase> {};

// The crash holds the heap's lock, or the time-zone lock as well: a handler that
// allocates, locks or reads the time zone never writes its dump and never ends.
TEST_P(ServerCrash, ACrashInsideMallocWritesItsDumpAndEndsWithinFiveSeconds) {
  if (TestSupport::kAllocatorReplaced) GTEST_SKIP() << "the sanitizer's allocator replaces malloc";
  ServerProcess server;
  ASSERT_TRUE(server.start(0, {{"LD_PRELOAD", CRASH_IN_MALLOC_LIBRARY}, {"TZ", kDumpZone}}));
  ASSERT_TRUE(server.waitRunning()) << server.output();
  const time_t before = time(nullptr);
  server.signal(GetParam().trigger);
  ASSERT_EQ(server.waitExit(5000), 128 + SIGABRT) << "the crashed server did not end within 5 s\n"
                                                  << server.errors();
  const time_t after = time(nullptr);
  std::string name;
  for (const auto& entry : std::filesystem::directory_iterator("."))
    if (entry.path().extension() == ".dmp") name = entry.path().filename().string();
  ASSERT_FALSE(name.empty()) << "no dump written";
  bool named = false;
  for (time_t t = before; t <= after; ++t) named = named || name == DumpNameAt(t);
  EXPECT_TRUE(named) << name << " is not the time of the crash in " << kDumpZone;
  const std::string dump = TestSupport::ReadFile(name);
  for (const char* part : {"signal: 6 (SIGABRT)", "backtrace:", "memory map:"})
    EXPECT_NE(dump.find(part), std::string::npos) << part << "\n" << dump;
}

INSTANTIATE_TEST_SUITE_P(Where, ServerCrash,
                         ::testing::Values(CrashCase{"InMalloc", SIGUSR1},
                                           CrashCase{"InMallocOfTheTimeZoneLoader", SIGUSR2}),
                         [](const auto& info) { return std::string(info.param.name); });

struct StopCase {
  const char* name;
  int signal;  // 0: close standard input
};

class ServerStop : public ServerProgram, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ServerStop, StopsInTheSameOrderAsTheEnterKey) {
  ServerProcess server;
  ASSERT_TRUE(server.start());
  ASSERT_TRUE(server.waitRunning()) << server.output();
  Client player;
  ASSERT_TRUE(player.connect());
  ASSERT_TRUE(player.nextOf(kWelcome).has_value());
  ASSERT_TRUE(server.waitForOutput("# New client connected : 0x0("));
  if (GetParam().signal) server.signal(GetParam().signal);
  else server.closeInput();
  ASSERT_TRUE(server.waitForOutput("Press any key... \n")) << server.output();
  EXPECT_TRUE(player.closedWithin(2000));
  // One signal is enough: standard input stays open, yet the process ends.
  EXPECT_EQ(server.waitExit(), 0);
  std::string text = MaskTimes(server.output());
  EXPECT_NE(text.find(kStop), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Ways, ServerStop,
                         ::testing::Values(StopCase{"EndOfInput", 0}, StopCase{"Interrupt", SIGINT},
                                           StopCase{"Terminate", SIGTERM}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
