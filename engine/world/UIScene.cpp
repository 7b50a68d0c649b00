#include "engine/world/UIScene.h"

#include "engine/scene/GraphicsScene.h"
#include "engine/world/GameRuntimeHooks.h"
#include "engine/world/Level.h"

namespace Tamrin {

UIScene::UIScene(Level* level) : LevelComponent(level) {}

// A scene deleted without OnRemove (a failed load, a replaced slot) must not stay on
// the service's list.
UIScene::~UIScene() { Unregister(); }

void UIScene::OnRemove() { Unregister(); }

void UIScene::Unregister() {
  // During shutdown the service may already be gone; the manager then finds nothing.
  if (UISceneHost* host = FindUISceneHost()) host->RemoveUIScene(this);
}

void UIScene::AddUIObject(const RefPtr<SceneObject>& object) {
  m_objects.push_back(object);
  if (GetLevelBase()) PostSceneUpdateNotify(GetLevelBase());
}

void UIScene::RemoveUIObject(SceneObject* object) {
  if (GetLevelBase()) PostSceneUpdateNotify(GetLevelBase());
  for (size_t i = 0; i < m_objects.size(); ++i) {
    if (m_objects[i].Get() != object) continue;
    m_objects[i] = m_objects.back();
    m_objects.pop_back();
    return;
  }
}

}  // namespace Tamrin
