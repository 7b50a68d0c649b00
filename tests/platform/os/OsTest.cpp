/*
 * Checks the platform layer's clocks, file times, file helpers and GUIDs against values worked out
 * by hand or taken from the C library. The clock and GUID sources can be replaced for the whole
 * process, so a test that installs one puts the real one back by passing null. The time zone is
 * process-wide too and is restored in the same way. File tests work with relative paths in the
 * current folder.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/os/Files.h"
#include "platform/os/Guid.h"
#include "platform/os/Time.h"
#include "tests/common/TestSupport.h"

using namespace Platform;

TEST(Clock, CounterIsMonotonicNeverZeroAndInNanoseconds) {
  const int64_t a = QueryPerformanceCounter();
  const int64_t b = QueryPerformanceCounter();
  EXPECT_NE(a, 0);
  EXPECT_GE(b, a);
  EXPECT_EQ(QueryPerformanceFrequency(), 1000000000);
}

TEST(Clock, SeamsReplaceAndRestoreTheClocks) {
  // This value lies 16 below the 32-bit wrap, so the real clock is most unlikely to show it and
  // the check after the restore can tell the two apart.
  SetTimeGetTimeSource([] { return 0xfffffff0u; });
  EXPECT_EQ(timeGetTime(), 0xfffffff0u);
  SetTimeGetTimeSource(nullptr);
  const uint32_t real = timeGetTime();
  EXPECT_NE(real, 0xfffffff0u);
  SetPerformanceCounterSource([] { return int64_t(42); });
  EXPECT_EQ(QueryPerformanceCounter(), 42);
  SetPerformanceCounterSource(nullptr);
  EXPECT_NE(QueryPerformanceCounter(), 42);
}

// The crash handler's clock agrees with the C library's local time in every zone,
// once the zone's offset is cached. POSIX zone texts need no zone files.
TEST(Clock, TheSignalSafeLocalTimeIsTheLocalTimeOfTheCachedZone) {
  const char* const saved = getenv("TZ");
  // The text is copied because the setenv calls below may invalidate the pointer getenv returned;
  // afterwards the pointer only tells whether TZ was set.
  const std::string before = saved ? saved : "";
  // In POSIX zone texts the sign is reversed: IST-5:30 is five and a half hours ahead of UTC,
  // XST+11:15 is behind it. The odd minutes catch an offset kept in whole hours.
  for (const char* zone : {"UTC0", "IST-5:30", "PST+8", "NZST-12:45", "XST+11:15"}) {
    SCOPED_TRACE(zone);
    setenv("TZ", zone, 1);
    tzset();
    // Must follow tzset, since the cached offset has to be that of the new zone.
    CacheLocalTimeOffset();
    const time_t t0 = time(nullptr);
    const SYSTEMTIME got = SignalSafeLocalTime();
    // The clock may pass to the next second between the calls, so a match with the time read
    // before or after is enough.
    const time_t t1 = time(nullptr);
    bool matched = false;
    for (time_t t : {t0, t1}) {
      tm local{};
      localtime_r(&t, &local);
      matched = matched || (got.wYear == local.tm_year + 1900 && got.wMonth == local.tm_mon + 1 &&
                            got.wDay == local.tm_mday && got.wDayOfWeek == local.tm_wday &&
                            got.wHour == local.tm_hour && got.wMinute == local.tm_min && got.wSecond == local.tm_sec);
    }
    EXPECT_TRUE(matched) << got.wYear << "-" << got.wMonth << "-" << got.wDay << " " << got.wHour << ":"
                         << got.wMinute << ":" << got.wSecond;
  }
  if (saved) setenv("TZ", before.c_str(), 1);
  else unsetenv("TZ");
  tzset();
  // Without this the cache would still hold the last zone of the loop for later tests.
  CacheLocalTimeOffset();
}

TEST(Clock, FormatTimeWritesTheFieldsPaddedOrBareAndCutsToTheBuffer) {
  // Year, month, weekday, day, hour, minute, second, milliseconds: the weekday stands before the
  // day, so this is 7 March 2026, 09:05:04.
  const SYSTEMTIME t{2026, 3, 0, 7, 9, 5, 4, 0};
  const struct {
    const char* pattern;
    size_t size;
    const char* expected;
  } cases[] = {
      {"DumpFile_%m-%d-%Y__%H.%M.%S.dmp", 64, "DumpFile_03-07-2026__09.05.04.dmp"},
      {"%-Y-%-m-%-d %-H_%-M_%-S.dmp", 64, "2026-3-7 9_5_4.dmp"},
      {"100%% at %H%q", 64, "100% at 09%q"},
      {"%Y-%m-%d", 8, "2026-03"},
      {"%Y", 1, ""},
  };
  // The size counts the terminator: 8 bytes hold the seven characters of "2026-03", and 1 byte
  // holds only an empty string. An unknown code such as %q is copied as it stands.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    char out[64];
    // The filler makes a missing terminator show up as trailing x characters.
    memset(out, 'x', sizeof out);
    FormatTime(t, c.pattern, out, c.size);
    EXPECT_STREQ(out, c.expected);
  }
}

TEST(FileTime, TicksCountHundredNanosecondsSince1601) {
  TestSupport::WriteFile("stamp.txt", "x");
  // 2000-01-01 00:00:00.5 UTC
  timespec times[2] = {{946684800, 500000000}, {946684800, 500000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, "stamp.txt", times, 0), 0);
  FILETIME ft;
  ASSERT_TRUE(GetFileLastWriteTime("stamp.txt", &ft));
  // From 1601 to 2000 there are 12591158400 seconds; times ten million, plus 5000000 for the half
  // second, gives this number.
  EXPECT_EQ(ft.Ticks(), 125911584005000000ull);
  EXPECT_FALSE(GetFileLastWriteTime("missing.txt", &ft));
}

TEST(FileTime, CompareOrdersByBothWords) {
  // The smaller time has the larger low word, so comparing low words first would give the wrong
  // order.
  const FILETIME low = FILETIME::FromTicks(0x00000001ffffffffull);
  const FILETIME high = FILETIME::FromTicks(0x0000000200000000ull);
  EXPECT_EQ(CompareFileTime(low, high), -1);
  EXPECT_EQ(CompareFileTime(high, low), 1);
  EXPECT_EQ(CompareFileTime(high, high), 0);
  EXPECT_EQ(high.dwHighDateTime, 2u);
  EXPECT_EQ(high.dwLowDateTime, 0u);
}

TEST(Files, BackslashPathsNameTheSameFile) {
  EXPECT_EQ(NativePath("..\\Data\\Script\\a.lua"), "../Data/Script/a.lua");
  TestSupport::WriteFile("Data/Level/a.lvl", "1");
  FILETIME ft;
  EXPECT_TRUE(GetFileLastWriteTime("Data\\Level\\a.lvl", &ft));
}

TEST(Files, CreateDirectoryAcceptsAnExistingFolderButNotAFile) {
  EXPECT_TRUE(CreateDirectoryA("Log"));
  EXPECT_TRUE(CreateDirectoryA("Log"));
  TestSupport::WriteFile("plain", "");
  EXPECT_FALSE(CreateDirectoryA("plain"));
}

TEST(Files, FindFilesMatchesWithoutCaseSkipsFoldersAndSorts) {
  for (const char* name : {"b.fx", "A.FX", "c.fxh", "note.txt"})
    TestSupport::WriteFile(std::string("Shader/") + name, "");
  // The folder's name matches the pattern, so only its being a folder can keep it out of the
  // result.
  std::filesystem::create_directories("Shader/folder.fx");
  EXPECT_EQ(FindFiles("Shader/*.fx"), (std::vector<std::string>{"A.FX", "b.fx"}));
  EXPECT_EQ(FindFiles("Shader\\?.fx*"), (std::vector<std::string>{"A.FX", "b.fx", "c.fxh"}));
  EXPECT_TRUE(FindFiles("Nowhere/*.fx").empty());
}

TEST(Files, ModuleFileNameIsThisProgram) {
  std::string path;
  ASSERT_TRUE(GetModuleFileNameA(&path));
  // The expected name is that of the test executable; renaming the build target breaks this check.
  EXPECT_EQ(std::filesystem::path(path).filename(), "platform_os_tests");
}

TEST(Guid, TextFormIsLowerCaseRpcLayoutAndRoundTrips) {
  GUID g;
  g.Data1 = 0x01234567;
  g.Data2 = 0x89ab;
  g.Data3 = 0xcdef;
  const uint8_t tail[8] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe};
  std::copy(tail, tail + 8, g.Data4);
  EXPECT_EQ(UuidToString(g), "01234567-89ab-cdef-1032-547698badcfe");
  GUID back;
  ASSERT_TRUE(UuidFromString("01234567-89AB-cdef-1032-547698BADCFE", &back));
  EXPECT_EQ(back, g);
  // The last text has the right length of 36 characters but lacks the first dash, so a check of
  // length alone would let it pass.
  for (const char* bad : {"", "{01234567-89ab-cdef-1032-547698badcfe}",
                          "01234567-89ab-cdef-1032-547698badcfg", "0123456789ab-cdef-1032-547698badcfe0"})
    EXPECT_FALSE(UuidFromString(bad, &back)) << bad;
}

TEST(Guid, FreshGuidsAreVersion4AndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    GUID g;
    ASSERT_EQ(CoCreateGuid(&g), 0);
    // The top four bits of Data3 hold the version; the top two bits of Data4[0] hold the RFC
    // variant, binary 10.
    EXPECT_EQ(g.Data3 >> 12, 4);
    EXPECT_EQ(g.Data4[0] & 0xc0, 0x80);
    seen.insert(UuidToString(g));
  }
  EXPECT_EQ(seen.size(), 1000u);
}

// Every thread has a generator of its own: none may repeat another's.
TEST(Guid, GuidsFromManyThreadsAreAllDistinct) {
  constexpr int kThreads = 8, kEach = 5000;
  // Sized before the threads start, so each thread appends only to its own inner list and no lock
  // is needed.
  std::vector<std::vector<GUID>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&made, t] {
      for (int i = 0; i < kEach; ++i) {
        GUID g;
        if (CoCreateGuid(&g) == 0) made[size_t(t)].push_back(g);
      }
    });
  for (std::thread& thread : threads) thread.join();
  std::set<GUID> seen;
  for (const std::vector<GUID>& list : made) {
    // A failed CoCreateGuid adds nothing in the thread, so it shows up here as a short list.
    ASSERT_EQ(list.size(), size_t(kEach));
    for (const GUID& g : list) {
      EXPECT_EQ(g.Data3 >> 12, 4);
      seen.insert(g);
    }
  }
  EXPECT_EQ(seen.size(), size_t(kThreads) * kEach);
}

// A forked child must not hand out the GUIDs its parent has yet to give.
TEST(Guid, AForkedChildMakesOtherGuidsThanItsParent) {
  GUID first;
  // Drawn before the fork so that any generator state already exists and is copied into the child;
  // otherwise the test could pass by chance of a late start.
  ASSERT_EQ(CoCreateGuid(&first), 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    GUID g;
    CoCreateGuid(&g);
    const bool sent = write(fds[1], &g, sizeof g) == ssize_t(sizeof g);
    // _exit keeps the child from running the parent's exit handlers or the rest of the tests.
    _exit(sent ? 0 : 1);
  }
  // With the parent's write end closed, read returns at end of file if the child dies without
  // writing, instead of blocking forever.
  close(fds[1]);
  GUID fromChild;
  const bool received = read(fds[0], &fromChild, sizeof fromChild) == ssize_t(sizeof fromChild);
  close(fds[0]);
  int status = 0;
  // Reaps the child before the first assertion that could leave the test.
  waitpid(child, &status, 0);
  ASSERT_TRUE(received);
  GUID mine;
  ASSERT_EQ(CoCreateGuid(&mine), 0);
  EXPECT_NE(UuidToString(fromChild), UuidToString(mine));
}

TEST(Guid, SeamProvidesKnownGuids) {
  SetGuidSource([] {
    GUID g;
    g.Data1 = 7;
    return g;
  });
  GUID g;
  CoCreateGuid(&g);
  EXPECT_EQ(g.Data1, 7u);
  // Later tests in this process need real GUIDs again.
  SetGuidSource(nullptr);
  CoCreateGuid(&g);
  EXPECT_NE(UuidToString(g), "00000007-0000-0000-0000-000000000000");
}
