#include "platform/os/Guid.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/random.h>
#include <pthread.h>

namespace Platform {

namespace {
std::mutex g_lock;
std::function<GUID()> g_source;

// Random bytes fetched a page at a time: one system call per GUID dominated loading
// thousands of entities or assets. A forked child drops its parent's bytes.
struct RandomPool {
  RandomPool();
  uint8_t bytes[4096];
  size_t at = sizeof(bytes);
};

RandomPool& Pool() {
  static RandomPool pool;
  return pool;
}

RandomPool::RandomPool() {
  pthread_atfork(nullptr, nullptr, [] { Pool().at = sizeof(Pool().bytes); });
}

bool TakeRandom(uint8_t* out, size_t count) {
  RandomPool& pool = Pool();
  if (sizeof(pool.bytes) - pool.at < count) {
    size_t got = 0;
    while (got < sizeof(pool.bytes)) {
      ssize_t n = getrandom(pool.bytes + got, sizeof(pool.bytes) - got, 0);
      if (n <= 0) return false;
      got += size_t(n);
    }
    pool.at = 0;
  }
  memcpy(out, pool.bytes + pool.at, count);
  // Bytes handed out are not kept.
  memset(pool.bytes + pool.at, 0, count);
  pool.at += count;
  return true;
}
}  // namespace

int32_t CoCreateGuid(GUID* out) {
  uint8_t bytes[16];
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_source) {
      *out = g_source();
      return 0;
    }
    if (!TakeRandom(bytes, sizeof(bytes))) return int32_t(0x80004005);  // E_FAIL
  }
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
}

}  // namespace Platform
