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

// The buffer and texture counts are kept by the Direct3D 9 renderer alone; under
// any other renderer these record nothing.
class VertexBufferUsage : public Statistics {
 public:
  VertexBufferUsage() : Statistics("VertexBuffer", "Total Memory") {}
  void Sample() override {}
};

class IndexBufferUsage : public Statistics {
 public:
  IndexBufferUsage() : Statistics("IndexBuffer", "Total Memory") {}
  void Sample() override {}
};

class TextureCountUsage : public Statistics {
 public:
  TextureCountUsage() : Statistics("TextureCount", "Num Textures") {}
  void Sample() override {}
};

}  // namespace Tamrin
