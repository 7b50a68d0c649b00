/*
 * Sorts a scene's objects and lights into the lists a view draws from. SceneView::Cull empties the
 * lists, builds the frustum planes from the camera, then sends each object through the culler,
 * which asks the view's Accept, tests the bound, walks the children and hands the object to
 * AddVisible. ShadowCuller follows the same path but tests a bound stretched along the light. The
 * lists hold plain pointers, so they are good only while the scene keeps its objects, and world
 * matrices and bounds must be up to date before culling.
 */
#include "engine/scene/SceneView.h"

#include <algorithm>

#include "engine/core/Geometry.h"
#include "engine/core/Intersect.h"
#include "engine/scene/Camera.h"
#include "engine/scene/GraphicsScene.h"
#include "engine/scene/Light.h"
#include "engine/scene/MeshObject.h"

namespace Tamrin {

namespace {

// While this is null, no object is turned away on account of its entity.
EntityShadowTest g_entityShadowTest = nullptr;

// Lights with radius 0 reach nothing; directional lights (-1) reach everywhere.
bool LightTouchesFrustum(const Light& light, const PlaneF planes[6]) {
  const float r = light.radius;
  if (r == 0.0f) return false;
  if (r == -1.0f) return true;
  const float x = light.worldMatrix.m[3][0], y = light.worldMatrix.m[3][1], z = light.worldMatrix.m[3][2];
  for (int i = 0; i < 6; ++i) {
    const PlaneF& p = planes[i];
    // The sphere is out once it lies wholly behind one plane: with r = 5, a signed distance of -6
    // drops the light and -4 keeps it. This relies on planes that face inwards and have unit
    // normals.
    if (p.a * x + p.b * y + p.c * z + p.d < -r) return false;
  }
  return true;
}

void CullChildren(Culler& culler, SceneView& view, SceneObject* object) {
  if (!object->IsKindOf(SceneObject::Type::SceneNode)) return;
  auto* node = static_cast<SceneNode*>(object);
  // A copy: a view's hooks must not see the list move under the walk.
  const std::vector<RefPtr<SceneObject>> children = node->children;
  for (const RefPtr<SceneObject>& child : children) culler.Cull(view, child.Get());
}

}  // namespace

void SetEntityShadowTest(EntityShadowTest test) { g_entityShadowTest = test; }

SceneView::SceneView() = default;
SceneView::~SceneView() = default;

void SceneView::Clear() {
  Visible.clear();
  Collision.clear();
  Lights.clear();
  UnlitOpaque.clear();
  LitOpaque.clear();
  GBuffer.clear();
  Transparent.clear();
  Particles.clear();
}

// Collision meshes are gathered before the helper and hidden checks, so a hidden mesh can still
// show its collision shape. A false result also keeps the culler from the object's children.
bool SceneView::Accept(SceneObject* object) {
  if (ShowCollision && object->IsKindOf(SceneObject::Type::MeshObject)) {
    auto* mesh = static_cast<MeshObject*>(object);
    if (mesh->GetCollisionShape()) Collision.push_back(mesh);
  }
  if (!ShowHelpers && object->HasFlag(SceneObject::Flag::Helper)) return false;
  return !object->HasFlag(SceneObject::Flag::Hidden);
}

// Nodes are ignored, as only their meshes are drawn. Particles go to their own list and not to
// Visible; blended meshes skip the GBuffer list.
void SceneView::AddVisible(SceneObject* object) {
  if (!object->IsKindOf(SceneObject::Type::MeshObject)) return;
  auto* mesh = static_cast<MeshObject*>(object);
  if (mesh->GetType() == SceneObject::Type::ParticleManager) {
    Particles.push_back(mesh);
    return;
  }
  const Material* material = mesh->materialInstance.GetMaterial();
  if (material && (material->flags & Material::kAlphaBlending)) {
    Transparent.push_back(mesh);
    Visible.push_back(mesh);
    return;
  }
  // A mesh without a material counts as unlit and opaque.
  const bool lit = material && (material->flags & Material::kLightEnable) &&
                   !mesh->HasFlag(SceneObject::Flag::Unlit);
  GBuffer.push_back(mesh);
  (lit ? LitOpaque : UnlitOpaque).push_back(mesh);
  Visible.push_back(mesh);
}

void SceneView::AddLight(Light* light) { Lights.push_back(light); }

void SceneView::SetCamera(const RefPtr<Camera>& camera) { m_camera = camera; }

RefPtr<Camera> SceneView::GetCamera() const { return m_camera; }

void SceneView::Cull(Culler& culler, GraphicsScene* cullScene) {
  Clear();
  if (!cullScene || !m_camera) return;
  // The planes must be filled before the loops below, since both the objects and the lights are
  // tested against them.
  BuildFrustumPlanes(m_camera->worldMatrix, m_camera->params, culler.planes);
  // Copies: the lists are the scene's, and a view's hooks must not see them move.
  const std::vector<RefPtr<SceneObject>> objects = cullScene->GetObjects();
  for (const RefPtr<SceneObject>& object : objects) culler.Cull(*this, object.Get());
  const std::vector<Light*> lights = cullScene->GetLights();
  for (Light* light : lights)
    if (LightTouchesFrustum(*light, culler.planes)) AddLight(light);
}

void Culler::Cull(SceneView& view, SceneObject* object) {
  if (!object) return;
  if (!view.Accept(object)) return;
  // A node's bound covers its children, so one test drops the whole subtree.
  if (IsBoundOutsideFrustum(object->worldBound, planes)) return;
  CullChildren(*this, view, object);
  view.AddVisible(object);
}

void ShadowCuller::Cull(SceneView& view, SceneObject* object) {
  if (!object) return;
  if (object->IsKindOf(SceneObject::Type::TopSceneNode) && g_entityShadowTest) {
    Entity* owner = static_cast<TopSceneNode*>(object)->ownerEntity;
    if (owner && !g_entityShadowTest(owner)) return;
  }
  if (object->flags & 8) return;
  if (!view.Accept(object)) return;

  // An object outside the view can still throw a shadow into it, so the test uses a box swept
  // along the light direction. With r = 2 it runs from 2 behind the centre to 1002 ahead of it,
  // and 2 to each side along axisA and axisB. The light direction and both axes must be set before
  // culling.
  const Vec3F c = object->worldBound.centre;
  const float r = object->worldBound.radius;
  const Vec3F& D = lightDirection;
  Vec3F lo, hi;
  bool first = true;
  for (int corner = 0; corner < 8; ++corner) {
    // Bits 0, 1 and 2 of the corner number pick the end along axisA, axisB and the light: corner 5
    // takes +r, -r and r + 1000.
    const float sa = (corner & 1) ? r : -r;
    const float sb = (corner & 2) ? r : -r;
    const float sd = (corner & 4) ? r + 1000.0f : -r;
    const Vec3F p(c.x + sa * axisA.x + sb * axisB.x + sd * D.x,
                  c.y + sa * axisA.y + sb * axisB.y + sd * D.y,
                  c.z + sa * axisA.z + sb * axisB.z + sd * D.z);
    // The first corner seeds both limits; starting from zero would pull the world origin into the
    // box.
    if (first) {
      lo = hi = p;
      first = false;
    } else {
      lo = Vec3F(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
      hi = Vec3F(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
  }
  AABBSphereBound swept;
  swept.SetFromPoints(lo, hi);
  // The swept corners are refitted to an axis-aligned box, which can be larger than the sweep, so
  // some casters that miss the view are kept.
  if (IsBoundOutsideFrustum(swept, planes)) return;
  CullChildren(*this, view, object);
  view.AddVisible(object);
}

}  // namespace Tamrin
