#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace Platform {

// High-resolution counter: nanosecond ticks of CLOCK_MONOTONIC. A reading is never 0,
// since callers use 0 to mean "never read".
int64_t QueryPerformanceCounter();
int64_t QueryPerformanceFrequency();

// Milliseconds since boot, wrapping at 2^32 like the multimedia timer.
uint32_t timeGetTime();

struct SYSTEMTIME {
  uint16_t wYear;
  uint16_t wMonth;  // 1-12
  uint16_t wDayOfWeek;
  uint16_t wDay;
  uint16_t wHour;
  uint16_t wMinute;
  uint16_t wSecond;
  uint16_t wMilliseconds;
};
SYSTEMTIME GetLocalTime();

// Caches the local time's offset from UTC for SignalSafeLocalTime. Call it at start-up
// and once a pass, so that a change of daylight saving time is followed.
void CacheLocalTimeOffset();
// The local time from CLOCK_REALTIME and the cached offset (UTC until it is cached):
// no lock, no allocation and no time-zone file, so a crash handler may call it.
SYSTEMTIME SignalSafeLocalTime();

// Writes t into out (always terminated, cut to size) by a pattern of plain text and
// %Y %m %d %H %M %S as strftime gives them; "%-m" and the like drop the leading zeros,
// "%%" is a percent sign. No lock, no allocation and no locale: safe in a crash handler.
void FormatTime(const SYSTEMTIME& t, const char* pattern, char* out, size_t size);

// 100-ns ticks since 1601-01-01 UTC, split into two words as stored in files.
struct FILETIME {
  uint32_t dwLowDateTime = 0;
  uint32_t dwHighDateTime = 0;
  uint64_t Ticks() const { return (uint64_t(dwHighDateTime) << 32) | dwLowDateTime; }
  static FILETIME FromTicks(uint64_t ticks) {
    return FILETIME{uint32_t(ticks & 0xffffffffu), uint32_t(ticks >> 32)};
  }
  bool operator==(const FILETIME&) const = default;
};
// -1, 0 or 1 as a is earlier than, equal to or later than b.
int CompareFileTime(const FILETIME& a, const FILETIME& b);
// Last-write time of a file; false when it cannot be read.
bool GetFileLastWriteTime(const char* path, FILETIME* out);

// Test seams: replace a clock for the whole process; an empty function restores it.
// A local time source also pins SignalSafeLocalTime at the value it gives when set.
void SetPerformanceCounterSource(std::function<int64_t()> source);
void SetTimeGetTimeSource(std::function<uint32_t()> source);
void SetLocalTimeSource(std::function<SYSTEMTIME()> source);

}  // namespace Platform
