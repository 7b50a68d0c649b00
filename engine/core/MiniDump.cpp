#include "engine/core/MiniDump.h"

#include <atomic>
#include <cstddef>
#include <unistd.h>

#include "platform/os/Time.h"

namespace Tamrin {

namespace {

constexpr char kDumpNamePattern[] = "DumpFile_%m-%d-%Y__%H.%M.%S.dmp";
constexpr size_t kDumpNameSize = 40;

char* PutText(char* out, const char* text) {
  while (*text) *out++ = *text++;
  return out;
}

}  // namespace

std::string MakeMiniDumpFileName() {
  char name[kDumpNameSize];
  Platform::FormatTime(Platform::GetLocalTime(), kDumpNamePattern, name, sizeof name);
  return name;
}

// Runs inside the crash handler, perhaps with the heap's lock held: nothing here may
// allocate, lock or read the time-zone file.
bool WriteMiniDump(const Platform::EXCEPTION_POINTERS* pointers) {
  char name[kDumpNameSize];
  Platform::FormatTime(Platform::SignalSafeLocalTime(), kDumpNamePattern, name, sizeof name);
  int error = 0;
  if (!Platform::WriteCrashDump(name, pointers, &error)) {
    char text[64];
    char* out = PutText(text, "Cannot create the dump file. Error:");
    unsigned value = error < 0 ? 0u : unsigned(error);
    char digits[12];
    int n = 0;
    do {
      digits[n++] = char('0' + value % 10);
      value /= 10;
    } while (value);
    while (n) *out++ = digits[--n];
    *out++ = '\n';
    (void)!write(STDOUT_FILENO, text, size_t(out - text));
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
  Platform::CacheLocalTimeOffset();
  Platform::InstallCrashHandler(OnCrash);
}

}  // namespace Tamrin
