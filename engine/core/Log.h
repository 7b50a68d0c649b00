#pragma once

#include <string>
#include <vector>

namespace Tamrin {

// The process-wide log: time-stamped lines to a file under "Log" and/or the console.
// Nothing happens, not even formatting, while neither is on.
class Log {
 public:
  enum Level { kInfo = 0, kWarning = 1, kError = 2, kEtc = 3 };

  static void Init(bool fileLogging, bool console);
  static void OpenConsole();

  static void Info(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static void Warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static void Error(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static void Write(int level, const char* text);

  // To the debugger output, whatever the log settings.
  static void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

  static bool IsFileLogging();
  static bool IsConsoleLogging();
  static std::string FileName();

  // Switches both outputs off again (clean-up, tests).
  static void Close();
};

// Keeps the error lines this thread writes while it lives, whether or not logging is
// on, so that a caller can show a failure to the player in the log's own words.
// Captures nest; the innermost one gets the lines.
class LogErrorCapture {
 public:
  LogErrorCapture();
  ~LogErrorCapture();
  LogErrorCapture(const LogErrorCapture&) = delete;
  LogErrorCapture& operator=(const LogErrorCapture&) = delete;

  const std::vector<std::string>& Lines() const { return m_lines; }
  static void Add(const char* line);

 private:
  LogErrorCapture* m_outer;
  std::vector<std::string> m_lines;
};

// Reports a failed expression as an error line and goes on: never fatal.
void ReportAssert(const char* expression, const char* file, int line);

}  // namespace Tamrin

#define TAMRIN_ASSERT(expr) \
  ((expr) ? (void)0 : ::Tamrin::ReportAssert(#expr, __FILE__, __LINE__))
