#pragma once

#include <cstddef>
#include <cstdint>

namespace Tamrin {

// Root base of the engine's classes: small objects come from the pool and every
// allocation is reported to the tracker.
class MemObj {
 public:
  virtual ~MemObj() = default;

  static void* operator new(std::size_t size);
  static void operator delete(void* block, std::size_t size);
};

// Exact-size small-block allocator: sizes below 64 are carved from 4096-byte chunks
// and recycled per size; larger sizes go to the heap.
class MemPool {
 public:
  static constexpr uint32_t kClassCount = 64;
  static constexpr uint32_t kChunkSize = 4096;

  static void* Alloc(uint32_t size);
  static void Free(uint32_t size, void* block);

  // Gives every chunk with no live block back to the heap and empties the free
  // lists. Chunks that still hold live blocks are retired instead: never carved
  // again, and freed when their last block comes back.
  static void ReleaseAll();

  // For tests and reports.
  static size_t ChunkCount(uint32_t size);
  static size_t FreeListSize(uint32_t size);
};

// Optional allocation tracker (off unless switched on) and its heap report.
class MemTracker {
 public:
  static void Add(const char* file, uint32_t line, uint32_t size, void* block);
  static void Remove(void* block);
  static void SaveToFile();
  static void PringLog();

  static void SetEnabled(bool enabled);
  static bool IsEnabled();
  static uint32_t TotalBytes();
};

}  // namespace Tamrin
