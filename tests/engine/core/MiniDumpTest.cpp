#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/core/MiniDump.h"
#include "platform/os/Time.h"
#include "tests/common/CrashInsideMalloc.h"
#include "tests/common/TestSupport.h"

using namespace Tamrin;

namespace {

Platform::SYSTEMTIME DecemberTwentieth() {
  Platform::SYSTEMTIME t{};
  t.wYear = 2026;
  t.wMonth = 12;
  t.wDay = 20;
  t.wHour = 14;
  t.wMinute = 10;
  t.wSecond = 32;
  return t;
}

// Runs body in a child process and returns its wait status.
template <class F>
int InChild(F body) {
  pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// A page no one may touch: the store faults at a known address, without undefined
// behaviour the sanitizers would stop first.
volatile int* const g_guardPage = static_cast<volatile int*>(
    mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));

void Crash() {
  Platform::SetLocalTimeSource(DecemberTwentieth);
  *g_guardPage = 1;
}

}  // namespace

TEST(MiniDump, TheNameCarriesTheLocalTime) {
  Platform::SetLocalTimeSource(DecemberTwentieth);
  EXPECT_EQ(MakeMiniDumpFileName(), "DumpFile_12-20-2026__14.10.32.dmp");
  Platform::SetLocalTimeSource(nullptr);
}

TEST(MiniDump, ACrashWritesTheDumpWhenEnabledAndStillDiesOfItsSignal) {
  const int status = InChild([] {
    InstallCrashFilter(true);
    Crash();
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  const std::string dump = TestSupport::ReadFile("DumpFile_12-20-2026__14.10.32.dmp");
  char fault[64];
  snprintf(fault, sizeof(fault), "fault address: 0x%016lx\n",
           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(g_guardPage)));
  for (const char* part : {"signal: 11 (SIGSEGV)", static_cast<const char*>(fault), "registers:",
                           "rip = 0x", "backtrace:", "threads:", "memory map:"})
    EXPECT_NE(dump.find(part), std::string::npos) << part << "\n" << dump;
}

TEST(MiniDump, NoDumpWhenDisabled) {
  const int status = InChild([] {
    InstallCrashFilter(false);
    Crash();
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_FALSE(std::filesystem::exists("DumpFile_12-20-2026__14.10.32.dmp"));
}

TEST(MiniDump, AnUncaughtExceptionWritesTheDumpWithItsText) {
  const int status = InChild([] {
    InstallCrashFilter(true);
    Platform::SetLocalTimeSource(DecemberTwentieth);
    // Off the test's own thread, so nothing catches it.
    std::thread([] { throw std::runtime_error("level file is broken"); }).join();
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  const std::string dump = TestSupport::ReadFile("DumpFile_12-20-2026__14.10.32.dmp");
  EXPECT_NE(dump.find("note: uncaught exception: level file is broken"), std::string::npos) << dump;
}

TEST(MiniDump, ACrashInsideMallocWritesItsDumpAndEnds) {
  if (TestSupport::kAllocatorReplaced) GTEST_SKIP() << "the sanitizer's allocator replaces malloc";
  const pid_t pid = fork();
  if (pid == 0) {
    // The real clock: the handler must not read the time zone.
    InstallCrashFilter(true);
    TestSupport::CrashInsideMalloc();
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  pid_t done = 0;
  while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the crashed process did not end within 5 s";
  }
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  std::string dump;
  for (const auto& entry : std::filesystem::directory_iterator("."))
    if (entry.path().filename().string().rfind("DumpFile_", 0) == 0) dump = TestSupport::ReadFile(entry.path().string());
  for (const char* part : {"signal: 6 (SIGABRT)", "backtrace:", "memory map:"})
    EXPECT_NE(dump.find(part), std::string::npos) << part << "\n" << dump;
}

TEST(MiniDump, AFileThatCannotBeCreatedIsReportedOnTheConsole) {
  Platform::SetLocalTimeSource(DecemberTwentieth);
  std::filesystem::create_directory("DumpFile_12-20-2026__14.10.32.dmp");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(WriteMiniDump(nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot create the dump file. Error:21\n");
  Platform::SetLocalTimeSource(nullptr);
}
