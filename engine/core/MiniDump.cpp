#include "engine/core/MiniDump.h"

#include <atomic>
#include <cstddef>
#include <unistd.h>

#include "platform/os/Time.h"

namespace Tamrin {

namespace {

// Fixed-width decimal digits into out; no locale, no allocation.
char* PutDigits(char* out, unsigned value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = char('0' + value % 10);
    value /= 10;
  }
  return out + width;
}

char* PutText(char* out, const char* text) {
  while (*text) *out++ = *text++;
  return out;
}

// "DumpFile_%m-%d-%Y__%H.%M.%S.dmp" into a buffer of kDumpNameSize; safe in a signal handler.
constexpr size_t kDumpNameSize = 40;
void FormatDumpFileName(const Platform::SYSTEMTIME& t, char (&name)[kDumpNameSize]) {
  char* out = PutText(name, "DumpFile_");
  out = PutDigits(out, t.wMonth, 2);
  *out++ = '-';
  out = PutDigits(out, t.wDay, 2);
  *out++ = '-';
  out = PutDigits(out, t.wYear, 4);
  out = PutText(out, "__");
  out = PutDigits(out, t.wHour, 2);
  *out++ = '.';
  out = PutDigits(out, t.wMinute, 2);
  *out++ = '.';
  out = PutDigits(out, t.wSecond, 2);
  out = PutText(out, ".dmp");
  *out = '\0';
}

}  // namespace

std::string MakeMiniDumpFileName() {
  char name[kDumpNameSize];
  FormatDumpFileName(Platform::GetLocalTime(), name);
  return name;
}

// Runs inside the crash handler, perhaps with the heap's lock held: nothing here may
// allocate, lock or read the time-zone file.
bool WriteMiniDump(const Platform::EXCEPTION_POINTERS* pointers) {
  char name[kDumpNameSize];
  FormatDumpFileName(Platform::SignalSafeLocalTime(), name);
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
