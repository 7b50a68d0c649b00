// The library's own log hook: the game routes it into the engine log, the server
// into its log file. Without a hook, lines go to stderr.
#pragma once

#include <functional>

namespace Zemtal {

enum class LogLevel { Info, Warning, Error };

using LogCallback = std::function<void(LogLevel level, const char* text)>;

// An empty callback restores the stderr default.
void SetLogCallback(LogCallback callback);
void Log(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace Zemtal
