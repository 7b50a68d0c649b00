#pragma once

#include <cstddef>
#include <cstdlib>
#include <thread>

#include <unistd.h>

namespace TestSupport {

// The sanitizer's allocator replaces malloc, so a crash inside malloc means nothing there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAllocatorReplaced = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAllocatorReplaced = true;
#else
inline constexpr bool kAllocatorReplaced = false;
#endif
#else
inline constexpr bool kAllocatorReplaced = false;
#endif

// Leaves a chunk header no chunk can have behind every cache of the heap: the next
// malloc the per-thread caches cannot serve finds it and aborts inside malloc, with
// the heap's lock held (a second thread makes malloc lock).
inline void BreakTheHeap() {
  // Called through volatile pointers, so the compiler cannot drop the pairs.
  void* (*volatile allocate)(size_t) = malloc;
  void (*volatile release)(void*) = free;
  std::thread([] { pause(); }).detach();
  // Every per-thread cache of small blocks emptied, so an allocation in a crash
  // handler would have to take the lock the crash holds.
  for (size_t size = 8; size <= 1024; size += 8)
    for (int i = 0; i < 16; ++i) (void)allocate(size);
  void* chunk = allocate(4000);  // beyond the thread caches: freed into the shared bins
  (void)allocate(64);            // keeps it from merging with the top of the heap
  release(chunk);
  reinterpret_cast<size_t*>(chunk)[-1] = 16;
}

// A crash inside malloc: a crash handler that allocates waits for ever.
[[noreturn]] inline void CrashInsideMalloc() {
  BreakTheHeap();
  void* (*volatile allocate)(size_t) = malloc;
  (void)allocate(8000);
  _exit(0);  // not reached: malloc finds the header while it sorts its bins
}

}  // namespace TestSupport
