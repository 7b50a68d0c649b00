#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Service.h"
#include "engine/core/Statistics.h"

namespace Tamrin {

// Samples the engine's statistics once a second for the editor's viewer.
class DebugService : public Service {
 public:
  static constexpr ServiceId::Enum kId = ServiceId::DebugService;

  // Indices of the statistics, in the order they are made.
  enum Index : uint32_t { kHeapUsage = 0, kVertexBuffer = 1, kIndexBuffer = 2, kTextureCount = 3 };

  DebugService() : Service(kId, 0) {}
  ~DebugService() override = default;

  bool OnInit() override;
  bool OnUpdate() override;

  uint32_t GetStatisticsCount() const { return uint32_t(m_statistics.size()); }
  // Null past the end.
  Statistics* GetStatistics(uint32_t index) const;

 private:
  std::vector<std::unique_ptr<Statistics>> m_statistics;
  uint32_t m_lastSample = 0;
};

}  // namespace Tamrin
