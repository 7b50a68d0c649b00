#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace Tamrin {

// One sampled counter with a bounded history, oldest first. Sample k of the
// history is overall sample GetDropped() + k.
class Statistics {
 public:
  static constexpr uint32_t kCapacity = 300;

  Statistics(const std::string& name, const std::string& label) : m_name(name), m_label(label) {}
  virtual ~Statistics() = default;
  Statistics(const Statistics&) = delete;
  Statistics& operator=(const Statistics&) = delete;

  virtual void Sample() = 0;

  const std::string& GetName() const { return m_name; }
  const std::string& GetLabel() const { return m_label; }
  uint32_t GetCapacity() const { return m_capacity; }
  uint32_t GetDropped() const { return m_dropped; }
  uint32_t GetSampleCount() const { return uint32_t(m_samples.size()); }
  uint32_t GetSample(uint32_t index) const { return m_samples[index]; }

 protected:
  void Record(uint32_t value);

 private:
  uint32_t m_capacity = kCapacity;
  uint32_t m_dropped = 0;
  std::deque<uint32_t> m_samples;
  std::string m_name;
  std::string m_label;
};

class HeapUsage : public Statistics {
 public:
  HeapUsage() : Statistics("Heap Usage", "Total Memory") {}
  void Sample() override;
};

// The device buffer and texture counts, kept by the Direct3D 9 renderer alone. It
// registers itself while it lives (the core cannot see the renderer); with no counts
// registered the three statistics below record nothing.
class DeviceResourceCounts {
 public:
  virtual ~DeviceResourceCounts() = default;
  virtual uint32_t GetVertexBufferBytes() const = 0;
  virtual uint32_t GetIndexBufferBytes() const = 0;
  virtual uint32_t GetSourceTextureCount() const = 0;

  static DeviceResourceCounts* GetCurrent() { return s_current; }
  static void SetCurrent(DeviceResourceCounts* counts) { s_current = counts; }
  // Unregisters only when `counts` is the one registered.
  static void Clear(DeviceResourceCounts* counts) {
    if (s_current == counts) s_current = nullptr;
  }

 private:
  static inline DeviceResourceCounts* s_current = nullptr;
};

class VertexBufferUsage : public Statistics {
 public:
  VertexBufferUsage() : Statistics("VertexBuffer", "Total Memory") {}
  void Sample() override;
};

class IndexBufferUsage : public Statistics {
 public:
  IndexBufferUsage() : Statistics("IndexBuffer", "Total Memory") {}
  void Sample() override;
};

class TextureCountUsage : public Statistics {
 public:
  TextureCountUsage() : Statistics("TextureCount", "Num Textures") {}
  void Sample() override;
};

}  // namespace Tamrin
