#pragma once

#include <vector>

#include "engine/core/RefCounted.h"
#include "engine/scene/LevelComponent.h"
#include "engine/scene/SceneObject.h"

namespace Tamrin {

// Level component kind 8: the screen-space objects of the level's entities. Nothing
// of it is saved, loaded or copied; the scene-graph properties fill it after loading.
// The UI service, when there is one, lists it from creation until OnRemove or
// destruction, whichever comes first.
class UIScene : public LevelComponent {
 public:
  explicit UIScene(Level* level);
  ~UIScene() override;

  Type::Enum GetType() const override { return Type::UIScene; }
  void OnRemove() override;

  void AddUIObject(const RefPtr<SceneObject>& object);
  void RemoveUIObject(SceneObject* object);
  const std::vector<RefPtr<SceneObject>>& GetUIObjects() const { return m_objects; }

 private:
  void Unregister();

  std::vector<RefPtr<SceneObject>> m_objects;
};

}  // namespace Tamrin
