#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <vector>

#include "engine/core/Bound.h"
#include "engine/core/Geometry.h"
#include "engine/core/Message.h"
#include "engine/core/Service.h"
#include "engine/scene/LevelComponent.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/SlotList.h"

namespace Tamrin {

class Light;

// A level's drawable content: the top-level objects, the lights collected from them
// and a bound around everything. Level-less scenes (editor helpers) have no level.
class GraphicsScene : public LevelComponent {
 public:
  // Registered at the end of the graphics-scene service's list when it exists.
  static GraphicsScene* Create(LevelBase* level);

  explicit GraphicsScene(LevelBase* level) : LevelComponent(level) {}
  ~GraphicsScene() override = default;

  Type::Enum GetType() const override { return Type::GraphicsScene; }
  void OnRemove() override;
  void OnLevelReady() override { UpdateBound(); }
  // Nothing is copied: the entities rebuild the scene when they attach.
  bool CopyTo(LevelComponent* dest) override;

  void AddSceneObject(const RefPtr<SceneObject>& object, bool collectLights);
  RefPtr<SceneObject> RemoveSceneObject(SceneObject* object);
  void UpdateBound();
  // The nearest hit distance, -1 when nothing was hit.
  float Pick(const Ray& ray) const;

  const std::vector<RefPtr<SceneObject>>& GetObjects() const { return m_objects.Items(); }
  const std::vector<Light*>& GetLights() const { return m_lights.Items(); }
  const AABBSphereBound& GetBound() const { return m_bound; }

 private:
  struct ObjectKey {
    SceneObject* operator()(const RefPtr<SceneObject>& o) const { return o.Get(); }
  };
  SlotList<RefPtr<SceneObject>, SceneObject*, ObjectKey> m_objects;
  SlotList<Light*, Light*, SameKey<Light*>> m_lights;
  AABBSphereBound m_bound;
};

// Keeps the list of live graphics scenes.
class GraphicsSceneService : public Service {
 public:
  static constexpr ServiceId::Enum kId = ServiceId::GraphicsSceneService;
  GraphicsSceneService() : Service(kId, 0) {}

  void AddScene(GraphicsScene* scene) { m_scenes.push_back(scene); }
  void RemoveScene(GraphicsScene* scene) { m_scenes.remove(scene); }
  const std::list<GraphicsScene*>& GetScenes() const { return m_scenes; }

 private:
  std::list<GraphicsScene*> m_scenes;
};

// Type 24: the scene of the level with this Guid changed.
class SceneUpdateNotify : public Message {
 public:
  explicit SceneUpdateNotify(const Guid& levelGuid)
      : Message(MessageType::SceneUpdateNotify), guid(levelGuid) {}
  static RefPtr<SceneUpdateNotify> Create(const Guid& levelGuid) {
    return RefPtr<SceneUpdateNotify>(new SceneUpdateNotify(levelGuid));
  }
  Guid guid;
};

// Posts SceneUpdateNotify for the level; nothing for no level.
void PostSceneUpdateNotify(const LevelBase* level);

}  // namespace Tamrin
