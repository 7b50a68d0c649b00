#include "engine/core/MemObj.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "engine/core/Mutex.h"
#include "platform/os/Debug.h"
#include "platform/os/Files.h"
#include "platform/os/Time.h"

namespace Tamrin {

// ---------------------------------------------------------------------------
// MemObj

void* MemObj::operator new(std::size_t size) {
#if TAMRIN_PLAIN_MALLOC
  void* block = std::malloc(size ? size : 1);
#else
  void* block = MemPool::Alloc(uint32_t(size));
#endif
  if (!block) throw std::bad_alloc();
  MemTracker::Add("", 0, uint32_t(size), block);
  return block;
}

void MemObj::operator delete(void* block, std::size_t size) {
  if (!block) return;
  MemTracker::Remove(block);
#if TAMRIN_PLAIN_MALLOC
  (void)size;
  std::free(block);
#else
  MemPool::Free(uint32_t(size), block);
#endif
}

// ---------------------------------------------------------------------------
// MemPool

namespace {

struct Chunk {
  char* base;
  char* cursor;
  uint32_t remaining;
  uint32_t blockSize;
  uint32_t live = 0;
  bool retired = false;
};

// Chunks are 4096-aligned, so a block's page number names its chunk. A three-level
// table over the 48-bit address space finds it in three loads: a hash lookup on every
// allocation and free was a large share of loading thousands of objects.
constexpr uint32_t kPageShift = 12;
constexpr uint32_t kLevelBits = 12;
constexpr uintptr_t kLevelMask = (uintptr_t(1) << kLevelBits) - 1;
static_assert(MemPool::kChunkSize == uintptr_t(1) << kPageShift);
using ChunkLeaf = Chunk* [size_t(1) << kLevelBits];
using ChunkMid = ChunkLeaf* [size_t(1) << kLevelBits];

struct PoolState {
  Mutex mutex;
  std::vector<Chunk*> chunks[MemPool::kClassCount];
  std::vector<void*> freeLists[MemPool::kClassCount];
  ChunkMid* byPage[size_t(1) << kLevelBits] = {};
};

PoolState& Pool() {
  // Never destroyed: objects freed by static destructors still find the pool.
  static PoolState* state = new PoolState;
  return *state;
}

Chunk* ChunkOf(PoolState& pool, void* block) {
  const uintptr_t page = reinterpret_cast<uintptr_t>(block) >> kPageShift;
  if (page >> (3 * kLevelBits)) return nullptr;
  ChunkMid* mid = pool.byPage[page >> (2 * kLevelBits)];
  if (!mid) return nullptr;
  ChunkLeaf* leaf = (*mid)[(page >> kLevelBits) & kLevelMask];
  return leaf ? (*leaf)[page & kLevelMask] : nullptr;
}

// False when the table cannot hold the page (out of memory, or an address beyond 48 bits).
bool SetChunkOf(PoolState& pool, const char* base, Chunk* chunk) {
  const uintptr_t page = reinterpret_cast<uintptr_t>(base) >> kPageShift;
  if (page >> (3 * kLevelBits)) return false;
  ChunkMid*& mid = pool.byPage[page >> (2 * kLevelBits)];
  if (!mid && !(mid = static_cast<ChunkMid*>(std::calloc(1, sizeof(ChunkMid))))) return false;
  ChunkLeaf*& leaf = (*mid)[(page >> kLevelBits) & kLevelMask];
  if (!leaf && !(leaf = static_cast<ChunkLeaf*>(std::calloc(1, sizeof(ChunkLeaf))))) return false;
  (*leaf)[page & kLevelMask] = chunk;
  return true;
}

void* Carve(Chunk* chunk) {
  if (!chunk->cursor || chunk->remaining < chunk->blockSize) return nullptr;
  void* block = chunk->cursor;
  chunk->cursor += chunk->blockSize;
  chunk->remaining -= chunk->blockSize;
  ++chunk->live;
  return block;
}

void DestroyChunk(PoolState& pool, Chunk* chunk) {
  SetChunkOf(pool, chunk->base, nullptr);
  std::free(chunk->base);
  std::free(chunk);
}

}  // namespace

void* MemPool::Alloc(uint32_t size) {
  if (size >= kClassCount) return std::malloc(size);
  // A zero-size request still needs a distinct block.
  uint32_t blockSize = size ? size : 1;
  PoolState& pool = Pool();
  MutexHolder hold(pool.mutex);
  std::vector<void*>& freeList = pool.freeLists[size];
  if (!freeList.empty()) {
    void* block = freeList.back();
    freeList.pop_back();
    if (Chunk* chunk = ChunkOf(pool, block)) ++chunk->live;
    return block;
  }
  std::vector<Chunk*>& chunks = pool.chunks[size];
  if (!chunks.empty()) {
    if (void* block = Carve(chunks.back())) return block;
  }
  auto* chunk = static_cast<Chunk*>(std::malloc(sizeof(Chunk)));
  if (!chunk) return nullptr;
  char* buffer = static_cast<char*>(std::aligned_alloc(kChunkSize, kChunkSize));
  if (buffer && !SetChunkOf(pool, buffer, chunk)) {
    std::free(buffer);
    buffer = nullptr;
  }
  *chunk = Chunk{buffer, buffer, buffer ? kChunkSize : 0, blockSize};
  chunks.push_back(chunk);
  return Carve(chunk);
}

void MemPool::Free(uint32_t size, void* block) {
  if (!block) return;
  if (size >= kClassCount) {
    std::free(block);
    return;
  }
  PoolState& pool = Pool();
  MutexHolder hold(pool.mutex);
  Chunk* chunk = ChunkOf(pool, block);
  if (!chunk) return;  // not ours: never link foreign memory into a free list
  if (chunk->live) --chunk->live;
  if (chunk->retired) {
    if (chunk->live == 0) DestroyChunk(pool, chunk);
    return;
  }
  pool.freeLists[size].push_back(block);
}

void MemPool::ReleaseAll() {
  PoolState& pool = Pool();
  MutexHolder hold(pool.mutex);
  for (uint32_t size = 0; size < kClassCount; ++size) {
    for (Chunk* chunk : pool.chunks[size]) {
      if (chunk->live == 0) {
        if (chunk->base) DestroyChunk(pool, chunk);
        else std::free(chunk);
      } else {
        chunk->retired = true;
      }
    }
    pool.chunks[size].clear();
    pool.freeLists[size].clear();
  }
}

size_t MemPool::ChunkCount(uint32_t size) {
  PoolState& pool = Pool();
  MutexHolder hold(pool.mutex);
  return size < kClassCount ? pool.chunks[size].size() : 0;
}

size_t MemPool::FreeListSize(uint32_t size) {
  PoolState& pool = Pool();
  MutexHolder hold(pool.mutex);
  return size < kClassCount ? pool.freeLists[size].size() : 0;
}

// ---------------------------------------------------------------------------
// MemTracker

namespace {

struct TrackRecord {
  std::string file;
  uint32_t line;
  uint32_t size;
};

struct TrackerState {
  Mutex mutex;  // recursive: the map's own allocations come back through the hooks
  std::map<void*, TrackRecord> records;
  uint32_t total = 0;
};

// Read without the lock on every allocation and free: while tracking is off, the
// hooks cost one load.
std::atomic<bool> g_trackerEnabled{false};

TrackerState& Tracker() {
  static TrackerState* state = new TrackerState;
  return *state;
}

// Set while the tracker works on its map, so the map's own frees do not re-enter it.
thread_local bool t_inTracker = false;

struct ReentryGuard {
  bool entered;
  ReentryGuard() : entered(!t_inTracker) { t_inTracker = true; }
  ~ReentryGuard() {
    if (entered) t_inTracker = false;
  }
};

}  // namespace

void MemTracker::Add(const char* file, uint32_t line, uint32_t size, void* block) {
  if (!g_trackerEnabled.load(std::memory_order_relaxed) || t_inTracker) return;
  TrackerState& tracker = Tracker();
  ReentryGuard guard;
  MutexHolder hold(tracker.mutex);
  // Switched off while this thread waited: the record would never be removed.
  if (!g_trackerEnabled.load(std::memory_order_relaxed)) return;
  auto [it, inserted] = tracker.records.try_emplace(block);
  if (!inserted) tracker.total -= it->second.size;
  it->second = TrackRecord{file ? file : "", line, size};
  tracker.total += size;
}

void MemTracker::Remove(void* block) {
  if (!g_trackerEnabled.load(std::memory_order_relaxed) || t_inTracker || !block) return;
  TrackerState& tracker = Tracker();
  ReentryGuard guard;
  MutexHolder hold(tracker.mutex);
  auto it = tracker.records.find(block);
  if (it == tracker.records.end()) return;
  tracker.total -= it->second.size;
  tracker.records.erase(it);
}

void MemTracker::SetEnabled(bool enabled) {
  TrackerState& tracker = Tracker();
  ReentryGuard guard;
  MutexHolder hold(tracker.mutex);
  g_trackerEnabled.store(enabled, std::memory_order_relaxed);
}

bool MemTracker::IsEnabled() { return g_trackerEnabled.load(std::memory_order_relaxed); }

uint32_t MemTracker::TotalBytes() {
  TrackerState& tracker = Tracker();
  MutexHolder hold(tracker.mutex);
  return tracker.total;
}

void MemTracker::PringLog() {
  TrackerState& tracker = Tracker();
  ReentryGuard guard;
  MutexHolder hold(tracker.mutex);
  Platform::OutputDebugStringA("[MemTracker::PringLog]\n");
  if (!tracker.records.empty()) Platform::Beep(250, 300);
  for (const auto& [block, record] : tracker.records) {
    char line[1000];
    snprintf(line, sizeof(line), "\tMemory Leak at %016" PRIxPTR ", %u bytes [%s,%u]\n",
             reinterpret_cast<uintptr_t>(block), record.size, record.file.c_str(), record.line);
    Platform::OutputDebugStringA(line);
  }
  Platform::OutputDebugStringA("[MemTracker::PringLog] Finished\n");
}

void MemTracker::SaveToFile() {
  Platform::CreateDirectoryA("Heap");
  Platform::SYSTEMTIME t = Platform::GetLocalTime();
  char name[1024];
  snprintf(name, sizeof(name), "./Heap/Heap_%04u_%02u_%02u_%02u_%02u_%02u.txt", t.wYear, t.wMonth,
           t.wDay, t.wHour, t.wMinute, t.wSecond);
  TrackerState& tracker = Tracker();
  ReentryGuard guard;
  MutexHolder hold(tracker.mutex);
  FILE* file = fopen(name, "wb");
  if (!file) {
    Platform::MessageBoxA("[MemTracker::SaveToFile]Cannot Create File", "Critical Error",
                          Platform::MB_OK);
    return;
  }
  for (const auto& [block, record] : tracker.records)
    fprintf(file, "Memory at %016" PRIxPTR ", %u bytes [%s,%u]\r\n",
            reinterpret_cast<uintptr_t>(block), record.size, record.file.c_str(), record.line);
  fclose(file);
}

}  // namespace Tamrin

#if !TAMRIN_PLAIN_MALLOC
// Every delete reports to the tracker, so blocks freed through plain delete leave it
// too. The record goes first: once freed, the address may be handed out again.
void operator delete(void* p) noexcept {
  Tamrin::MemTracker::Remove(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  Tamrin::MemTracker::Remove(p);
  std::free(p);
}
#endif
