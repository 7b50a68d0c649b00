#include "engine/core/MiniDump.h"

#include <cstdio>
#include <ctime>
#include <atomic>
#include <unistd.h>

#include "platform/os/Time.h"

namespace Tamrin {

std::string MakeMiniDumpFileName() {
  Platform::SYSTEMTIME st = Platform::GetLocalTime();
  tm t{};
  t.tm_year = st.wYear - 1900;
  t.tm_mon = st.wMonth - 1;
  t.tm_mday = st.wDay;
  t.tm_hour = st.wHour;
  t.tm_min = st.wMinute;
  t.tm_sec = st.wSecond;
  char stamp[25];
  if (strftime(stamp, sizeof(stamp), "%m-%d-%Y__%H.%M.%S.dmp", &t) == 0) stamp[0] = '\0';
  return std::string("DumpFile_") + stamp;
}

bool WriteMiniDump(const Platform::EXCEPTION_POINTERS* pointers) {
  const std::string name = MakeMiniDumpFileName();
  int error = 0;
  if (!Platform::WriteCrashDump(name.c_str(), pointers, &error)) {
    char text[96];
    int n = snprintf(text, sizeof(text), "Cannot create the dump file. Error:%d\n", error);
    if (n > 0) (void)!write(STDOUT_FILENO, text, size_t(n));
    return false;
  }
  return true;
}

namespace {

std::atomic<bool> g_writeMiniDumps{false};

void OnCrash(const Platform::EXCEPTION_POINTERS* pointers) {
  if (g_writeMiniDumps.load()) WriteMiniDump(pointers);
}

}  // namespace

void InstallCrashFilter(bool writeMiniDumps) {
  g_writeMiniDumps.store(writeMiniDumps);
  Platform::InstallCrashHandler(OnCrash);
}

}  // namespace Tamrin
