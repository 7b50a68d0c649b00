#pragma once

#include <mutex>

namespace Zemtal {

// One process-wide re-entrant lock per class T; every operation of T holds it.
template <class T>
class MultiThreadSync {
 public:
  class ThreadSync {
   public:
    ThreadSync() { T::classLock().lock(); }
    ~ThreadSync() { T::classLock().unlock(); }
    ThreadSync(const ThreadSync&) = delete;
    ThreadSync& operator=(const ThreadSync&) = delete;
  };

  static std::recursive_mutex& classLock() {
    // Never destroyed, so threads still running at exit can take it.
    static auto* lock = new std::recursive_mutex;
    return *lock;
  }
};

// Guards every PacketRing. Taken after a session lock, never before one.
std::recursive_mutex& RingLock();

}  // namespace Zemtal
