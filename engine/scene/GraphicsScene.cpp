/*
 * Keeps a scene's objects together with a flat list of the lights found inside them, so lights can
 * be reached without walking the object trees. Adding or removing an object updates the lists and
 * posts a notice carrying the level's GUID. The overall bound is recomputed only when UpdateBound
 * is called, from the bounds the objects hold at that moment.
 */
#include "engine/scene/GraphicsScene.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/scene/Light.h"

namespace Tamrin {

namespace {

// Walks nodes depth first and appends lights in child order; a null object adds nothing. The
// pointers are borrowed from the tree.
void CollectLights(SceneObject* object, std::vector<Light*>& out) {
  if (!object) return;
  if (object->IsKindOf(SceneObject::Type::SceneNode)) {
    auto* node = static_cast<SceneNode*>(object);
    for (const RefPtr<SceneObject>& child : node->children) CollectLights(child.Get(), out);
  } else if (object->IsKindOf(SceneObject::Type::Light)) {
    out.push_back(static_cast<Light*>(object));
  }
}

}  // namespace

GraphicsScene* GraphicsScene::Create(LevelBase* level) {
  auto* scene = new GraphicsScene(level);
  if (GraphicsSceneService* service = GetService<GraphicsSceneService>()) service->AddScene(scene);
  return scene;
}

void GraphicsScene::OnRemove() {
  if (GraphicsSceneService* service = GetService<GraphicsSceneService>()) service->RemoveScene(this);
}

bool GraphicsScene::CopyTo(LevelComponent* dest) {
  if (!dest) ReportAssert("pDest", __FILE__, 37);
  if (dest && dest->GetType() != GetType()) ReportAssert("pDest->GetType() == GetType()", __FILE__, 38);
  return true;
}

void GraphicsScene::AddSceneObject(const RefPtr<SceneObject>& object, bool collectLights) {
  m_objects.Append(object);
  if (collectLights) {
    std::vector<Light*> lights;
    CollectLights(object.Get(), lights);
    for (Light* light : lights) m_lights.Append(light);
  }
  PostSceneUpdateNotify(GetLevelBase());
}

RefPtr<SceneObject> GraphicsScene::RemoveSceneObject(SceneObject* object) {
  PostSceneUpdateNotify(GetLevelBase());
  // Holds a reference before the list drops its own, so the object survives the light walk below
  // and can be returned. It is returned even if it was not in the scene, in which case no lights
  // are removed.
  RefPtr<SceneObject> kept(object);
  if (m_objects.RemoveFirst(object)) {
    std::vector<Light*> lights;
    CollectLights(object, lights);
    for (Light* light : lights) m_lights.RemoveFirst(light);
  }
  return kept;
}

void GraphicsScene::UpdateBound() {
  m_bound.valid = false;
  bool first = true;
  for (const RefPtr<SceneObject>& object : m_objects.Items()) {
    const AABBSphereBound& b = object->worldBound;
    if (!b.valid) continue;
    // The first valid bound is copied rather than merged, so the origin is not pulled into the
    // result. Later ones are joined per axis: 0 to 2 and 5 to 9 give 0 to 9, with centre and half
    // extent 4.5. With no valid bound the result stays invalid.
    if (first) {
      m_bound.centre = b.centre;
      m_bound.halfExtents = b.halfExtents;
      m_bound.radius = b.radius;
      m_bound.valid = true;
      first = false;
      continue;
    }
    const Vec3F lo = m_bound.GetMin(), hi = m_bound.GetMax();
    const Vec3F olo = b.GetMin(), ohi = b.GetMax();
    const Vec3F mn(std::min(lo.x, olo.x), std::min(lo.y, olo.y), std::min(lo.z, olo.z));
    const Vec3F mx(std::max(hi.x, ohi.x), std::max(hi.y, ohi.y), std::max(hi.z, ohi.z));
    m_bound.centre = Vec3F((mn.x + mx.x) * 0.5f, (mn.y + mx.y) * 0.5f, (mn.z + mx.z) * 0.5f);
    m_bound.halfExtents = Vec3F((mx.x - mn.x) * 0.5f, (mx.y - mn.y) * 0.5f, (mx.z - mn.z) * 0.5f);
    m_bound.radius = std::max(m_bound.halfExtents.x, std::max(m_bound.halfExtents.y, m_bound.halfExtents.z));
  }
}

float GraphicsScene::Pick(const Ray& ray) const {
  // A negative value means nothing has been hit yet; the same variable is passed through every
  // object in turn.
  float nearest = -1.0f;
  for (const RefPtr<SceneObject>& object : m_objects.Items()) object->Pick(ray, nearest);
  return nearest;
}

void PostSceneUpdateNotify(const LevelBase* level) {
  if (!level) return;
  PostMsg(SceneUpdateNotify::Create(level->GetGuid()));
}

}  // namespace Tamrin
