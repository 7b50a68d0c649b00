#pragma once

#include <cstdint>

#include "engine/core/MemObj.h"

namespace Tamrin {

struct ServiceId {
  enum Enum : uint32_t {
    AssetService = 1,
    EditorService = 2,
    EntityService = 3,
    LevelService = 4,
    PostalService = 5,
    RenderService = 6,
    GraphicsSceneService = 7,
    ScriptService = 8,
    RenderingCanvasService = 10,
    DebugService = 11,
    PhysicsSceneService = 12,
    SoundService = 13,
    UISceneService = 14,
    GameControllerService = 15,
    NetworkService = 16,
  };
};

// A long-lived engine object updated once per update pass. Each concrete service
// declares `static constexpr ServiceId::Enum kId` so GetService can find it.
class Service : public MemObj {
 public:
  Service(uint32_t id, int32_t priority) : m_id(id), m_priority(priority) {}
  ~Service() override = default;

  virtual bool OnInit() { return true; }
  virtual bool OnUpdate() { return true; }
  virtual void OnRemove() {}

  uint32_t GetId() const { return m_id; }
  int32_t GetPriority() const { return m_priority; }

 private:
  uint32_t m_id;
  int32_t m_priority;
};

}  // namespace Tamrin
