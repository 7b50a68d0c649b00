#pragma once

#include "platform/os/Sync.h"

namespace Tamrin {

class Mutex {
 public:
  Mutex() = default;
  virtual ~Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() { m_section.Enter(); }
  void Unlock() { m_section.Leave(); }

 private:
  Platform::CriticalSection m_section;
};

class MutexHolder {
 public:
  explicit MutexHolder(Mutex& mutex) : m_pMutex(&mutex) {
    m_pMutex->Lock();
    m_locked = true;
  }
  virtual ~MutexHolder() {
    if (m_locked) m_pMutex->Unlock();
  }
  MutexHolder(const MutexHolder&) = delete;
  MutexHolder& operator=(const MutexHolder&) = delete;

 private:
  bool m_locked = false;
  Mutex* m_pMutex;
};

}  // namespace Tamrin
