#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "engine/core/MemObj.h"

namespace Tamrin {

// Intrusive, atomically counted; the object deletes itself with its last reference.
class RefCounted : public MemObj {
 public:
  RefCounted() = default;
  RefCounted(const RefCounted&) : MemObj() {}
  RefCounted& operator=(const RefCounted&) { return *this; }

  void AddRef() const { m_refCount.fetch_add(1, std::memory_order_relaxed); }
  void Release() const {
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  uint32_t GetRefCount() const { return m_refCount.load(std::memory_order_relaxed); }

 private:
  mutable std::atomic<uint32_t> m_refCount{0};
};

template <class T>
class RefPtr {
 public:
  RefPtr() = default;
  RefPtr(std::nullptr_t) {}
  RefPtr(T* p) : m_p(p) {
    if (m_p) m_p->AddRef();
  }
  RefPtr(const RefPtr& other) : RefPtr(other.m_p) {}
  RefPtr(RefPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
  template <class U>
  RefPtr(const RefPtr<U>& other) : RefPtr(other.Get()) {}
  ~RefPtr() { Reset(); }

  RefPtr& operator=(const RefPtr& other) {
    RefPtr(other).Swap(*this);
    return *this;
  }
  RefPtr& operator=(RefPtr&& other) noexcept {
    RefPtr(std::move(other)).Swap(*this);
    return *this;
  }
  RefPtr& operator=(T* p) {
    RefPtr(p).Swap(*this);
    return *this;
  }

  void Reset() {
    if (T* p = std::exchange(m_p, nullptr)) p->Release();
  }
  void Swap(RefPtr& other) noexcept { std::swap(m_p, other.m_p); }

  T* Get() const { return m_p; }
  T* operator->() const { return m_p; }
  T& operator*() const { return *m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  bool operator==(const RefPtr& other) const { return m_p == other.m_p; }
  bool operator==(const T* p) const { return m_p == p; }

 private:
  T* m_p = nullptr;
};

}  // namespace Tamrin
