#pragma once

#include <mutex>

namespace Platform {

// A critical section: recursive, like the Windows one.
class CriticalSection {
 public:
  void Enter() { m_mutex.lock(); }
  bool TryEnter() { return m_mutex.try_lock(); }
  void Leave() { m_mutex.unlock(); }

 private:
  std::recursive_mutex m_mutex;
};

}  // namespace Platform
