#include "engine/core/Statistics.h"

#include "engine/core/MemObj.h"

namespace Tamrin {

void Statistics::Record(uint32_t value) {
  m_samples.push_back(value);
  if (m_samples.size() > m_capacity) {
    m_samples.pop_front();
    ++m_dropped;
  }
}

void HeapUsage::Sample() { Record(MemTracker::TotalBytes()); }

void VertexBufferUsage::Sample() {
  if (const DeviceResourceCounts* counts = DeviceResourceCounts::GetCurrent()) Record(counts->GetVertexBufferBytes());
}

void IndexBufferUsage::Sample() {
  if (const DeviceResourceCounts* counts = DeviceResourceCounts::GetCurrent()) Record(counts->GetIndexBufferBytes());
}

void TextureCountUsage::Sample() {
  if (const DeviceResourceCounts* counts = DeviceResourceCounts::GetCurrent()) Record(counts->GetSourceTextureCount());
}

}  // namespace Tamrin
