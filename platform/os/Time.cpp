#include "platform/os/Time.h"

#include <atomic>
#include <ctime>
#include <mutex>
#include <sys/stat.h>

#include "platform/os/Files.h"

namespace Platform {

namespace {

std::mutex g_seamLock;
std::function<int64_t()> g_counter;
std::function<uint32_t()> g_msClock;
std::function<SYSTEMTIME()> g_localTime;

int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Seconds between 1601-01-01 and 1970-01-01.
constexpr uint64_t kEpochDelta = 11644473600ull;

std::atomic<long> g_utcOffset{0};  // seconds east of UTC
// A pinned time, packed; read by the crash handler, so no lock.
std::atomic<bool> g_pinned{false};
std::atomic<uint64_t> g_pinnedDate{0};
std::atomic<uint64_t> g_pinnedTime{0};

uint64_t Pack(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  return uint64_t(a) << 48 | uint64_t(b) << 32 | uint64_t(c) << 16 | d;
}
uint16_t Part(uint64_t packed, int i) { return uint16_t(packed >> (48 - 16 * i)); }

void Pin(const SYSTEMTIME* t) {
  g_pinned.store(false);
  if (!t) return;
  g_pinnedDate.store(Pack(t->wYear, t->wMonth, t->wDayOfWeek, t->wDay));
  g_pinnedTime.store(Pack(t->wHour, t->wMinute, t->wSecond, t->wMilliseconds));
  g_pinned.store(true);
}

// Days since 1970-01-01 to the proleptic Gregorian date, with integer arithmetic only.
void CivilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned dayOfEra = unsigned(days - era * 146097);
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned mp = (5 * dayOfYear + 2) / 153;
  day = dayOfYear - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = int64_t(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

// Appends to a fixed buffer, dropping what does not fit and keeping room for the end.
struct TimeText {
  char* out;
  size_t left;
  void Put(char c) {
    if (left > 1) {
      *out++ = c;
      --left;
    }
  }
  void Number(unsigned value, int width) {
    char digits[10];
    int n = 0;
    do {
      digits[n++] = char('0' + value % 10);
      value /= 10;
    } while (value);
    while (n < width) digits[n++] = '0';
    while (n) Put(digits[--n]);
  }
};

}  // namespace

void FormatTime(const SYSTEMTIME& t, const char* pattern, char* out, size_t size) {
  if (size == 0) return;
  TimeText text{out, size};
  for (const char* p = pattern; *p; ++p) {
    if (*p != '%') {
      text.Put(*p);
      continue;
    }
    const bool padded = p[1] != '-';
    const char field = padded ? p[1] : p[2];
    unsigned value = 0;
    int width = 2;
    switch (field) {
      case 'Y':
        value = t.wYear;
        width = 4;
        break;
      case 'm': value = t.wMonth; break;
      case 'd': value = t.wDay; break;
      case 'H': value = t.wHour; break;
      case 'M': value = t.wMinute; break;
      case 'S': value = t.wSecond; break;
      case '%': text.Put('%'); ++p; continue;
      default: text.Put('%'); continue;  // not a field: the percent sign as it stands
    }
    text.Number(value, padded ? width : 1);
    p += padded ? 1 : 2;
  }
  *text.out = '\0';
}

int64_t QueryPerformanceCounter() {
  {
    std::lock_guard<std::mutex> lock(g_seamLock);
    if (g_counter) return g_counter();
  }
  int64_t now = MonotonicNs();
  return now != 0 ? now : 1;
}

int64_t QueryPerformanceFrequency() { return 1000000000; }

uint32_t timeGetTime() {
  {
    std::lock_guard<std::mutex> lock(g_seamLock);
    if (g_msClock) return g_msClock();
  }
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return uint32_t(uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000);
}

SYSTEMTIME GetLocalTime() {
  {
    std::lock_guard<std::mutex> lock(g_seamLock);
    if (g_localTime) return g_localTime();
  }
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  SYSTEMTIME st{};
  st.wYear = uint16_t(local.tm_year + 1900);
  st.wMonth = uint16_t(local.tm_mon + 1);
  st.wDayOfWeek = uint16_t(local.tm_wday);
  st.wDay = uint16_t(local.tm_mday);
  st.wHour = uint16_t(local.tm_hour);
  st.wMinute = uint16_t(local.tm_min);
  st.wSecond = uint16_t(local.tm_sec);
  st.wMilliseconds = uint16_t(ts.tv_nsec / 1000000);
  return st;
}

void CacheLocalTimeOffset() {
  const time_t now = time(nullptr);
  tm local{};
  if (localtime_r(&now, &local)) g_utcOffset.store(local.tm_gmtoff);
}

SYSTEMTIME SignalSafeLocalTime() {
  SYSTEMTIME st{};
  if (g_pinned.load()) {
    const uint64_t date = g_pinnedDate.load(), clock = g_pinnedTime.load();
    st = SYSTEMTIME{Part(date, 0), Part(date, 1), Part(date, 2), Part(date, 3),
                    Part(clock, 0), Part(clock, 1), Part(clock, 2), Part(clock, 3)};
    return st;
  }
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  const int64_t seconds = int64_t(ts.tv_sec) + g_utcOffset.load();
  int64_t days = seconds / 86400;
  int64_t inDay = seconds % 86400;
  if (inDay < 0) {
    inDay += 86400;
    --days;
  }
  int64_t year = 0;
  unsigned month = 0, day = 0;
  CivilFromDays(days, year, month, day);
  st.wYear = uint16_t(year);
  st.wMonth = uint16_t(month);
  st.wDayOfWeek = uint16_t(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  st.wDay = uint16_t(day);
  st.wHour = uint16_t(inDay / 3600);
  st.wMinute = uint16_t(inDay / 60 % 60);
  st.wSecond = uint16_t(inDay % 60);
  st.wMilliseconds = uint16_t(ts.tv_nsec / 1000000);
  return st;
}

int CompareFileTime(const FILETIME& a, const FILETIME& b) {
  uint64_t x = a.Ticks(), y = b.Ticks();
  return x < y ? -1 : (x > y ? 1 : 0);
}

bool GetFileLastWriteTime(const char* path, FILETIME* out) {
  struct stat st{};
  if (stat(NativePath(path).c_str(), &st) != 0) return false;
  uint64_t ticks = (uint64_t(st.st_mtim.tv_sec) + kEpochDelta) * 10000000ull +
                   uint64_t(st.st_mtim.tv_nsec) / 100;
  *out = FILETIME::FromTicks(ticks);
  return true;
}

void SetPerformanceCounterSource(std::function<int64_t()> source) {
  std::lock_guard<std::mutex> lock(g_seamLock);
  g_counter = std::move(source);
}
void SetTimeGetTimeSource(std::function<uint32_t()> source) {
  std::lock_guard<std::mutex> lock(g_seamLock);
  g_msClock = std::move(source);
}
void SetLocalTimeSource(std::function<SYSTEMTIME()> source) {
  std::lock_guard<std::mutex> lock(g_seamLock);
  g_localTime = std::move(source);
  if (g_localTime) {
    const SYSTEMTIME pinned = g_localTime();
    Pin(&pinned);
  } else {
    Pin(nullptr);
  }
}

}  // namespace Platform
