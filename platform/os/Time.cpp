#include "platform/os/Time.h"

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

}  // namespace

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
}

}  // namespace Platform
