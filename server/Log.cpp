#include "server/Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/os/Debug.h"
#include "platform/os/Time.h"

namespace ZemtalServer {
namespace {

bool Emit(bool stamped, const char* format, va_list args) {
  char text[4096];
  std::vsnprintf(text, sizeof text, format, args);

  const Platform::SYSTEMTIME now = Platform::GetLocalTime();
  char timeText[64];
  std::snprintf(timeText, sizeof timeText, "%d-%d-%d %d:%d:%d", now.wYear, now.wMonth, now.wDay,
                now.wHour, now.wMinute, now.wSecond);
  char fileName[64];
  std::snprintf(fileName, sizeof fileName, "LOG_%d-%d-%d %d.log", now.wYear, now.wMonth, now.wDay,
                now.wHour);

  // A log file we cannot open must not silence the console: an operator watching
  // the server would otherwise see nothing of a full disk or a read-only folder.
  bool logged = false;
  if (FILE* file = std::fopen(fileName, "ab")) {
    logged = std::fwrite(text, 1, std::strlen(text), file) == std::strlen(text);
    logged = (std::fclose(file) == 0) && logged;
  }

  char console[4096 + 80];
  if (stamped) std::snprintf(console, sizeof console, "[%s] %s\n", timeText, text);
  else std::snprintf(console, sizeof console, "%s", text);
  Platform::OutputDebugStringA(console);
  std::fputs(console, stdout);
  std::fflush(stdout);
  return logged;
}

}  // namespace

bool PrintLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  bool ok = Emit(true, format, args);
  va_end(args);
  return ok;
}

bool PrintLogPlain(const char* format, ...) {
  va_list args;
  va_start(args, format);
  bool ok = Emit(false, format, args);
  va_end(args);
  return ok;
}

}  // namespace ZemtalServer
