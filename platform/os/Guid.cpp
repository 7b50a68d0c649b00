#include "platform/os/Guid.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/random.h>
#include <pthread.h>

namespace Platform {

namespace {
std::mutex g_lock;
std::function<GUID()> g_source;
// Read without the lock: while no source is set, making a GUID takes no lock.
std::atomic<bool> g_hasSource{false};
// Bumped in a forked child, so every thread there reseeds instead of repeating its
// parent's sequence.
std::atomic<uint32_t> g_forkEpoch{0};

// One generator per thread, seeded once from getrandom and stepped by SplitMix64: a
// shared lock and byte pool per GUID were a large share of making thousands of
// entities and assets. Two streams give the 128 bits.
struct Generator {
  uint64_t state[2] = {};
  uint32_t epoch = 0;
  bool seeded = false;
};
thread_local Generator t_generator;

uint64_t Mix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

bool Seed(Generator& generator) {
  static std::once_flag atfork;
  std::call_once(atfork, [] {
    pthread_atfork(nullptr, nullptr, [] { g_forkEpoch.fetch_add(1, std::memory_order_relaxed); });
  });
  auto* bytes = reinterpret_cast<uint8_t*>(generator.state);
  size_t got = 0;
  while (got < sizeof(generator.state)) {
    ssize_t n = getrandom(bytes + got, sizeof(generator.state) - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += size_t(n);
  }
  generator.epoch = g_forkEpoch.load(std::memory_order_relaxed);
  generator.seeded = true;
  return true;
}
}  // namespace

int32_t CoCreateGuid(GUID* out) {
  if (g_hasSource.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_source) {
      *out = g_source();
      return 0;
    }
  }
  Generator& generator = t_generator;
  if (!generator.seeded || generator.epoch != g_forkEpoch.load(std::memory_order_relaxed))
    if (!Seed(generator)) return int32_t(0x80004005);  // E_FAIL
  generator.state[0] += 0x9e3779b97f4a7c15ull;
  generator.state[1] += 0xd1b54a32d192ed03ull;
  const uint64_t halves[2] = {Mix(generator.state[0]), Mix(generator.state[1])};
  uint8_t bytes[16];
  memcpy(bytes, halves, sizeof(bytes));
  GUID g;
  memcpy(&g.Data1, bytes, 4);
  memcpy(&g.Data2, bytes + 4, 2);
  memcpy(&g.Data3, bytes + 6, 2);
  memcpy(g.Data4, bytes + 8, 8);
  g.Data3 = uint16_t((g.Data3 & 0x0fff) | 0x4000);  // version 4
  g.Data4[0] = uint8_t((g.Data4[0] & 0x3f) | 0x80);  // RFC 4122 variant
  *out = g;
  return 0;
}

std::string UuidToString(const GUID& g) {
  char text[37];
  snprintf(text, sizeof(text), "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", g.Data1,
           g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
           g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

bool UuidFromString(const std::string& text, GUID* out) {
  if (text.size() != 36) return false;
  uint8_t nibbles[32];
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
      continue;
    }
    int v = (c >= '0' && c <= '9') ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (v < 0) return false;
    nibbles[n++] = uint8_t(v);
  }
  auto hex = [&](size_t at, size_t count) {
    uint32_t v = 0;
    for (size_t i = 0; i < count; ++i) v = (v << 4) | nibbles[at + i];
    return v;
  };
  GUID g;
  g.Data1 = hex(0, 8);
  g.Data2 = uint16_t(hex(8, 4));
  g.Data3 = uint16_t(hex(12, 4));
  for (size_t i = 0; i < 8; ++i) g.Data4[i] = uint8_t(hex(16 + 2 * i, 2));
  *out = g;
  return true;
}

void SetGuidSource(std::function<GUID()> source) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_source = std::move(source);
  g_hasSource.store(bool(g_source), std::memory_order_release);
}

}  // namespace Platform
