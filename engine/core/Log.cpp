#include "engine/core/Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/os/Debug.h"
#include "platform/os/Files.h"
#include "platform/os/Time.h"

namespace Tamrin {

namespace {

struct LogState {
  std::recursive_mutex lock;
  bool fileLogging = false;
  bool console = false;
  bool openFailureReported = false;
  std::string fileName;
};

LogState& State() {
  static LogState* state = new LogState;  // outlives static destructors that log
  return *state;
}

const char* const kLabels[] = {"[INFO]", "[WARNING]", "[ERROR]", "[ETC]"};

bool Enabled() {
  LogState& s = State();
  return s.fileLogging || s.console;
}

void FormatAndWrite(int level, size_t bufferSize, const char* format, va_list args) {
  char buffer[2048];
  vsnprintf(buffer, bufferSize, format, args);
  Log::Write(level, buffer);
}

}  // namespace

void Log::Init(bool fileLogging, bool console) {
  if (console) OpenConsole();
  if (!fileLogging) return;
  LogState& s = State();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  Platform::SYSTEMTIME t = Platform::GetLocalTime();
  Platform::CreateDirectoryA("Log");
  char name[1024];
  snprintf(name, sizeof(name), "./Log/Log_%04u_%02u_%02u_%02u_%02u_%02u.txt", t.wYear, t.wMonth,
           t.wDay, t.wHour, t.wMinute, t.wSecond);
  s.fileName = name;
  s.fileLogging = true;
  s.openFailureReported = false;
  if (FILE* file = fopen(name, "wb")) {
    fclose(file);
  } else {
    Platform::MessageBoxA("Cannot Create LogFile", "Critical Error", Platform::MB_OK);
    s.openFailureReported = true;
  }
}

void Log::OpenConsole() {
  State().console = true;
  Platform::AllocConsole();
}

void Log::Info(const char* format, ...) {
  if (!Enabled()) return;
  va_list args;
  va_start(args, format);
  FormatAndWrite(kInfo, 1024, format, args);
  va_end(args);
}

void Log::Warning(const char* format, ...) {
  if (!Enabled()) return;
  va_list args;
  va_start(args, format);
  FormatAndWrite(kWarning, 1024, format, args);
  va_end(args);
}

namespace {
thread_local LogErrorCapture* t_errorCapture = nullptr;
}  // namespace

LogErrorCapture::LogErrorCapture() : m_outer(t_errorCapture) { t_errorCapture = this; }
LogErrorCapture::~LogErrorCapture() { t_errorCapture = m_outer; }

void LogErrorCapture::Add(const char* line) {
  if (t_errorCapture) t_errorCapture->m_lines.emplace_back(line);
}

void Log::Error(const char* format, ...) {
  const bool enabled = Enabled();
  if (!enabled && !t_errorCapture) return;
  char buffer[2048];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  LogErrorCapture::Add(buffer);
  if (enabled) Log::Write(kError, buffer);
}

void Log::Write(int level, const char* text) {
  if (level < kInfo || level > kEtc) level = kEtc;
  LogState& s = State();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  Platform::SYSTEMTIME t = Platform::GetLocalTime();
  if (s.fileLogging) {
    if (FILE* file = fopen(s.fileName.c_str(), "ab")) {
      fprintf(file, "%10s [%02d_%02d_%02d_%02d] %s\n", kLabels[level], t.wDay, t.wHour, t.wMinute,
              t.wSecond, text);
      fclose(file);
      s.openFailureReported = false;
    } else if (!s.openFailureReported) {
      // Once per failing stretch; the console keeps the lines meanwhile.
      Platform::MessageBoxA("Cannot Open LogFile", "Critical Error", Platform::MB_OK);
      s.openFailureReported = true;
    }
  }
  if (s.console) {
    fprintf(stdout, "%10s [%02d_%02d_%02d_%02d] %s\n", kLabels[level], t.wDay, t.wHour, t.wMinute,
            t.wSecond, text);
    fflush(stdout);
  }
}

void Log::Trace(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  Platform::OutputDebugStringA(buffer);
}

bool Log::IsFileLogging() { return State().fileLogging; }
bool Log::IsConsoleLogging() { return State().console; }

std::string Log::FileName() {
  LogState& s = State();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  return s.fileName;
}

void Log::Close() {
  LogState& s = State();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  s.fileLogging = false;
  s.console = false;
  s.openFailureReported = false;
}

void ReportAssert(const char* expression, const char* file, int line) {
  const char* base = file;
  for (const char* p = file; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  Log::Error("[Assert] %s [%s,%d]", expression, base, line);
}

}  // namespace Tamrin
