#include "engine/core/DebugService.h"

#include "platform/os/Time.h"

namespace Tamrin {

bool DebugService::OnInit() {
  m_statistics.push_back(std::make_unique<HeapUsage>());
  m_statistics.push_back(std::make_unique<VertexBufferUsage>());
  m_statistics.push_back(std::make_unique<IndexBufferUsage>());
  m_statistics.push_back(std::make_unique<TextureCountUsage>());
  return true;
}

bool DebugService::OnUpdate() {
  uint32_t now = Platform::timeGetTime();
  // Unsigned difference: the millisecond counter's wrap is harmless.
  if (now - m_lastSample < 1000) return true;
  m_lastSample = now;
  for (auto& statistics : m_statistics) statistics->Sample();
  return true;
}

Statistics* DebugService::GetStatistics(uint32_t index) const {
  return index < m_statistics.size() ? m_statistics[index].get() : nullptr;
}

}  // namespace Tamrin
