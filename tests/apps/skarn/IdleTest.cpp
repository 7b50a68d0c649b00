// What the running program costs while no update pass is due.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/apps/skarn/SkarnTestSupport.h"
#include "tests/common/TestSupport.h"

namespace {

// User and system time of every thread of the process so far, in seconds; -1 when
// it cannot be read.
double CpuSeconds(pid_t pid) {
  std::string stat = TestSupport::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t end = stat.rfind(')');
  if (end == std::string::npos || end + 2 >= stat.size()) return -1.0;
  unsigned long utime = 0, stime = 0;
  // After the command: the state, eleven numbers, then utime and stime.
  if (std::sscanf(stat.c_str() + end + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime,
                  &stime) != 2)
    return -1.0;
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

TEST(Idle, BetweenUpdatePassesTheProgramSleeps) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  // The editor's window draws only when asked to, so between passes nothing is due.
  TestSupport::WriteFile("Config.ini",
                         "Editor 1 FileLog 1 DebugConsole 0 WriteMiniDumps 0 "
                         "Resolution_Width 320 Resolution_Height 200");
  SkarnTest::SkarnProcess skarn;
  // The editor service is added last.
  ASSERT_TRUE(SkarnTest::WaitFor(
      [] { return SkarnTest::ReadLogIn(".").find("ServiceManager::AddService [2]") != std::string::npos; }));
  // Start-up work (the device, the first paints) takes a while to settle on a slow
  // machine; from then on, three seconds at a time cost next to nothing.
  double cores = 1.0;
  const bool idle = SkarnTest::WaitFor([&] {
    const double before = CpuSeconds(skarn.Pid());
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double after = CpuSeconds(skarn.Pid());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (before < 0.0 || after < before) return false;
    cores = (after - before) / seconds;
    return cores < 0.1;
  });
  std::printf("idle_cores %.3f\n", cores);
  EXPECT_TRUE(idle) << cores << " cores busy while nothing is due";

  // The passes still run: the ordered exit is carried out by one.
  skarn.Signal(SIGTERM);
  const int status = skarn.WaitExit();
  ASSERT_NE(status, -1) << "Skarn did not exit";
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(SkarnTest::ReadLogIn(".").find("[ServiceManager::UpdateService] Service[5] OnUpdate returned False."),
            std::string::npos);
}

}  // namespace
