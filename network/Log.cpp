/*
 * Formats a printf-style line and hands it to the installed callback, or to stderr when none is
 * set; text past 1023 characters is cut.
 */
#include "network/Log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace Zemtal {
namespace {

std::mutex& callbackLock() {
  // Never deleted, so logging still works while other statics are being destroyed.
  static auto* lock = new std::mutex;
  return *lock;
}

LogCallback& callback() {
  static auto* current = new LogCallback;
  return *current;
}

}  // namespace

void SetLogCallback(LogCallback newCallback) {
  std::lock_guard<std::mutex> guard(callbackLock());
  callback() = std::move(newCallback);
}

void Log(LogLevel level, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // Called on a copy outside the lock, so a callback may itself log.
  LogCallback target;
  {
    std::lock_guard<std::mutex> guard(callbackLock());
    target = callback();
  }
  if (target) {
    target(level, text);
    return;
  }
  static const char* const kNames[] = {"info", "warning", "error"};
  std::fprintf(stderr, "[Zemtal %s] %s\n", kNames[int(level)], text);
}

}  // namespace Zemtal
