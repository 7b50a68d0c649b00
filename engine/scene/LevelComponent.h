#pragma once

#include <cstdint>

#include "engine/core/Guid.h"
#include "engine/core/RefCounted.h"

namespace Tamrin {

class Level;
class Stream;

// What the scene layer knows of a level: its identity. The world's Level derives
// from it, so scene code can name a level without depending on the world.
class LevelBase : public RefCounted {
 public:
  explicit LevelBase(const Guid& guid) : m_guid(guid) {}
  ~LevelBase() override = default;
  const Guid& GetGuid() const { return m_guid; }

 private:
  Guid m_guid;
};

// One of the eleven parts of a level; the level owns it.
class LevelComponent : public MemObj {
 public:
  struct Type {
    enum Enum : uint32_t {
      GraphicsScene = 0, PhysicsScene = 1, NavigationMesh = 2, HidingSpotManager = 3,
      EntityManager = 4, LevelSetting = 5, LightingConfig = 6, SkyBox = 7, UIScene = 8,
      TeleportManager = 9, OceanComp = 10,
    };
    static constexpr uint32_t kCount = 11;
  };

  explicit LevelComponent(LevelBase* level) : m_pLevel(level) {}
  ~LevelComponent() override = default;
  LevelComponent(const LevelComponent&) = delete;
  LevelComponent& operator=(const LevelComponent&) = delete;

  virtual Type::Enum GetType() const = 0;
  // Leaves any service the component registered with, before it is deleted.
  virtual void OnRemove() {}
  virtual bool Save(Stream&) { return true; }
  virtual bool Load(Stream&) { return true; }
  virtual void OnLevelReady() {}
  virtual bool CopyTo(LevelComponent*) { return true; }

  LevelBase* GetLevelBase() const { return m_pLevel; }
  // Defined with Level in engine/world/Level.h; only the world layer calls it.
  Level* GetLevel() const;

 private:
  LevelBase* m_pLevel;
};

}  // namespace Tamrin
