/*
 * Draws the handles on the target entity and turns mouse drags on them into changes of its
 * Transform property. A press finds the axis under the pointer, and SelectAxis records the
 * transform and the pointer's measure at that moment. Each later move computes the new value from
 * that record, not from the previous move, so errors do not add up. The release posts the change
 * and goes back to kNone. The handles are built lazily in Render, and presses before that are
 * refused.
 */
#include "editor/views/Gizmo.h"

#include <cmath>

#include "editor/views/EditorMath.h"
#include "engine/core/Log.h"
#include "engine/core/Matrix.h"
#include "engine/core/Message.h"
#include "engine/core/PostalService.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Camera.h"
#include "engine/scene/GraphicsScene.h"
#include "engine/scene/MeshObject.h"
#include "engine/scene/SceneView.h"
#include "engine/world/Entity.h"
#include "engine/world/EntityProperties.h"
#include "engine/world/Level.h"

namespace Tamrin {

namespace {

const Vec3F kAxes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
const float kAxisColours[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// Null when there is no entity or it has no model, so callers test the result. The cast is
// unchecked and relies on the Transform slot holding this type.
EntityModelTransformProperty* TransformOf(Entity* entity) {
  if (!entity || !entity->GetModel()) return nullptr;
  return static_cast<EntityModelTransformProperty*>(
      entity->GetModel()->GetProperty(EntityModelProperty::Type::Transform));
}

// Sets the colour on the object's own material instance, so the three axes can share m_pMaterial
// and still differ.
void SetDiffuse(MeshObject* object, const float rgb[3]) {
  MaterialParam param;
  param.name = "DiffuseColor";
  param.binding = MaterialParam::Binding::Float3;
  param.value = {rgb[0], rgb[1], rgb[2], 1.0f};
  object->materialInstance.params.SetParam(param);
}

// The plane through p normal to the axis; all zero for none.
PlaneF AxisPlane(int32_t axis, const Vec3F& p) {
  switch (axis) {
    case Gizmo::kX: return PlaneF(1, 0, 0, -p.x);
    case Gizmo::kY: return PlaneF(0, 1, 0, -p.y);
    case Gizmo::kZ: return PlaneF(0, 0, 1, -p.z);
    default: return PlaneF();
  }
}

}  // namespace

Gizmo::~Gizmo() { delete m_pMaterial; }

bool Gizmo::MouseRay(const Vec2I& mouse, Ray& ray) const {
  if (!m_pView || !m_pView->GetCamera() || m_canvasSize.x <= 0 || m_canvasSize.y <= 0) return false;
  PixelRay(*m_pView->GetCamera(), mouse.x, mouse.y, m_canvasSize.x, m_canvasSize.y, ray);
  return true;
}

void Gizmo::PostSceneUpdate() const {
  if (target && target->GetLevel()) PostMsg(SceneUpdateNotify::Create(target->GetLevel()->GetGuid()));
}

// kNone is 4, which the index never reaches, so after a release all three axes get their own
// colours back.
void Gizmo::Recolour() {
  static const float kWhite[3] = {1, 1, 1};
  for (int i = 0; i < 3; ++i)
    if (m_axisObjects[i]) SetDiffuse(m_axisObjects[i].Get(), i == m_selectedAxis ? kWhite : kAxisColours[i]);
}

// The subclass must have filled m_axisObjects first. The axis node carries the scale of 20 and the
// root node the position, so with the entity at (5, 0, 0) the tip of the unit X line lands at (25,
// 0, 0).
void Gizmo::CreateMaterialAndNodes() {
  m_pMaterial = Material::Create(AssetLocation::MakeEmpty(0));
  // A failed compile is logged there; the gizmo draws with the material as it is.
  m_pMaterial->SetShaderCodePath("Gizmo.fx");
  m_axisNode = RefPtr<SceneNode>(new SceneNode);
  for (int i = 0; i < 3; ++i) {
    m_axisObjects[i]->materialInstance.AssignMaterial(m_pMaterial);
    m_axisNode->AddChild(RefPtr<SceneObject>(m_axisObjects[i].Get()));
    SetDiffuse(m_axisObjects[i].Get(), kAxisColours[i]);
  }
  m_axisNode->transform.scale = Vec3F(kSize, kSize, kSize);
  m_rootNode = RefPtr<SceneNode>(new SceneNode);
  m_rootNode->AddChild(RefPtr<SceneObject>(m_axisNode.Get()));
  m_rootNode->Update();
}

void Gizmo::Render(SceneView* view, const Vec2I&) {
  EntityModelTransformProperty* transform = TransformOf(target);
  if (!transform) return;
  Renderer* renderer = Renderer::GetCurrent();
  if (!renderer) return;
  // m_rootNode is the last resource to be set, so once it exists the others do too.
  if (!m_rootNode) CreateResources();
  RefPtr<Camera> camera = view ? view->GetCamera() : RefPtr<Camera>();
  if (!camera) {
    ReportAssert("pCamera", "Gizmo", __LINE__);
    return;
  }
  // Only the position is taken over, so the handles stay lined up with the world axes however the
  // entity is turned.
  m_rootNode->transform.position = transform->translation;
  m_rootNode->Update();
  renderer->view = camera->view;
  renderer->projection = camera->projection;
  std::vector<MeshObject*> objects;
  CollectMeshObjects(m_rootNode.Get(), objects, true);
  MaterialGlobalEnvironment environment;
  if (!UsesDepth()) environment.renderFlags &= ~uint32_t(0x30);
  for (MeshObject* object : objects) renderer->Draw(object, environment);
}

// The message goes out even if the pointer never moved. Without a target it is skipped, but
// SelectAxis still stores kNone, so the drag ends either way.
bool Gizmo::OnMouseUp(const Vec2I& mouse, SceneView* view, const Vec2I& canvasSize) {
  if (m_selectedAxis == kNone) return false;
  m_pView = view;
  m_canvasSize = canvasSize;
  m_pressPosition = mouse;
  if (target)
    PostMsg(EntityMsg::Create(MessageType::EntityTransformChanged, target->GetGuid(),
                              target->GetLevel() ? target->GetLevel()->GetGuid() : Guid{}));
  SelectAxis(kNone);
  return true;
}

bool Gizmo::OnMouseMove(const Vec2I& mouse, SceneView* view, const Vec2I& canvasSize) {
  if (m_selectedAxis == kNone) return false;
  m_pView = view;
  m_canvasSize = canvasSize;
  if (target) DragTo(mouse);
  return true;
}

// ---- MoveGizmo

void MoveGizmo::CreateResources() {
  static const uint32_t kWhiteBytes = 0xffffffffu;
  const uint32_t colors[1][2] = {{kWhiteBytes, kWhiteBytes}};
  for (int i = 0; i < 3; ++i) {
    const Vec3F points[2] = {Vec3F(0, 0, 0), kAxes[i]};
    m_axisObjects[i] = RefPtr<MeshObject>(new MeshObject(Mesh::CreateLineList(points, colors, 1)));
  }
  CreateMaterialAndNodes();
}

// Projects both ends of the axis, as last placed by Render, to pixels and accepts a pointer less
// than 10 pixels from the segment between them. Projected y points up and canvas y down: on an 800
// by 600 canvas (0.5, 0.5) becomes (600, 150). OnMouseDown must have set m_pView.
bool MoveGizmo::IsNearAxis(const Vec2I& mouse, int axis) const {
  RefPtr<Camera> camera = m_pView->GetCamera();
  if (!camera) return false;
  auto toScreen = [&](const Vec3F& world) {
    Vec3F p;
    Vec3TransformCoord(p, world, camera->view);
    Vec3TransformCoord(p, p, camera->projection);
    return Vec2F((p.x + 1.0f) / 2.0f * float(m_canvasSize.x), (1.0f - (p.y + 1.0f) / 2.0f) * float(m_canvasSize.y));
  };
  Vec3F o, e;
  Vec3TransformCoord(o, Vec3F(0, 0, 0), m_axisNode->worldMatrix);
  Vec3TransformCoord(e, kAxes[axis], m_axisNode->worldMatrix);
  return DistancePointSegment2D(toScreen(o), toScreen(e), Vec2F(float(mouse.x), float(mouse.y))) < 10.0f;
}

bool MoveGizmo::OnMouseDown(const Vec2I& mouse, SceneView* view, const Vec2I& canvasSize) {
  if (!target || !m_axisNode || !view) return false;
  m_pView = view;
  m_canvasSize = canvasSize;
  m_pressPosition = mouse;
  // The first match wins, so a press near the common origin, where all three lines are close,
  // takes X.
  for (int axis = kX; axis <= kZ; ++axis)
    if (IsNearAxis(mouse, axis)) {
      SelectAxis(axis);
      return true;
    }
  return false;
}

void MoveGizmo::SelectAxis(int32_t axis) {
  // Stored before the early return so that a release clears the axis even without a transform. The
  // offset at the end reads both this and the start translation, so it has to come after them.
  m_selectedAxis = axis;
  EntityModelTransformProperty* transform = TransformOf(target);
  if (!transform) return;
  m_startTranslation = transform->translation;
  Recolour();
  PostSceneUpdate();
  m_startOffset = ComputeAxisOffset(m_pressPosition);
}

float MoveGizmo::ComputeAxisOffset(const Vec2I& mouse) const {
  float offset = 0.0f;
  ComputeAxisOffset(mouse, offset);
  return offset;
}

// Gives the signed distance along the held axis from the start translation to the point under the
// pointer. With the start at (5, 0, 0) and X held, a hit at x = 8 is measured against the plane
// (1, 0, 0, -5) and gives 3. With kNone it succeeds with 0 and needs no ray, which is the path a
// release takes.
bool MoveGizmo::ComputeAxisOffset(const Vec2I& mouse, float& offset) const {
  const Vec3F& p = m_startTranslation;
  // Each axis is dragged on a plane through it; when the pointer's ray runs along that
  // plane (the plane is seen edge-on), the other plane through the axis takes over.
  PlaneF drag, fallback, measure;
  switch (m_selectedAxis) {
    case kX: drag = PlaneF(0, 1, 0, -p.y); fallback = PlaneF(0, 0, 1, -p.z); measure = PlaneF(1, 0, 0, -p.x); break;
    case kY: drag = PlaneF(1, 0, 0, -p.x); fallback = PlaneF(0, 0, 1, -p.z); measure = PlaneF(0, 1, 0, -p.y); break;
    case kZ: drag = PlaneF(0, 1, 0, -p.y); fallback = PlaneF(1, 0, 0, -p.x); measure = PlaneF(0, 0, 1, -p.z); break;
    default: offset = 0.0f; return true;
  }
  Ray ray;
  float t = 0.0f;
  if (!MouseRay(mouse, ray)) return false;
  if (!IntersectRayPlane(ray, drag, t) && !IntersectRayPlane(ray, fallback, t)) return false;
  offset = PlaneDotCoord(measure, ray.origin + ray.direction * t);
  return true;
}

// Adds the pointer's travel since the press to the start translation: pressed at offset 3 and now
// at 7, the entity sits 4 units along the axis. A failed measure leaves it where it was. kNone
// would index past kAxes; OnMouseMove keeps it out.
void MoveGizmo::DragTo(const Vec2I& mouse) {
  float offset = 0.0f;
  if (!ComputeAxisOffset(mouse, offset)) return;
  EntityModelTransformProperty* transform = TransformOf(target);
  if (!transform) return;
  transform->translation = m_startTranslation + kAxes[m_selectedAxis] * (offset - m_startOffset);
  transform->overrideMask |= 1u << 1;
  target->GetModel()->Update();
  PostSceneUpdate();
}

// ---- RotateGizmo

void RotateGizmo::CreateResources() {
  RefPtr<Mesh> ring = Mesh::CreateRing(0.1f);
  // A quarter turn, so s is 1 and c nearly 0. Up to sign, the first matrix swaps the x and z
  // directions and the second y and z; the third ring keeps the shared mesh's own orientation.
  const float a = 1.570796f;
  const float s = std::sin(a), c = std::cos(a);
  for (int i = 0; i < 3; ++i) m_axisObjects[i] = RefPtr<MeshObject>(new MeshObject(ring));
  Mat3F& x = m_axisObjects[0]->transform.rotation;
  x.m[0][0] = c, x.m[0][1] = 0, x.m[0][2] = -s;
  x.m[1][0] = 0, x.m[1][1] = 1, x.m[1][2] = 0;
  x.m[2][0] = s, x.m[2][1] = 0, x.m[2][2] = c;
  Mat3F& y = m_axisObjects[1]->transform.rotation;
  y.m[0][0] = 1, y.m[0][1] = 0, y.m[0][2] = 0;
  y.m[1][0] = 0, y.m[1][1] = c, y.m[1][2] = s;
  y.m[2][0] = 0, y.m[2][1] = -s, y.m[2][2] = c;
  CreateMaterialAndNodes();
}

void RotateGizmo::Render(SceneView* view, const Vec2I& viewportSize) {
  if (!TransformOf(target)) return;
  // The rings show in front of whatever was drawn before them.
  if (Renderer* renderer = Renderer::GetCurrent()) renderer->Clear(Renderer::kClearDepth, 0, 1.0f, 0);
  Gizmo::Render(view, viewportSize);
}

float RotateGizmo::PickRing(const Ray& ray, int ring) const {
  float distance = -1.0f;
  if (!m_axisObjects[ring]->Pick(ray, distance)) return -1.0f;
  return distance;
}

bool RotateGizmo::OnMouseDown(const Vec2I& mouse, SceneView* view, const Vec2I& canvasSize) {
  if (!target || !m_rootNode || !view) return false;
  m_pView = view;
  m_canvasSize = canvasSize;
  m_pressPosition = mouse;
  Ray ray;
  if (!MouseRay(mouse, ray)) return false;
  float d[3];
  for (int i = 0; i < 3; ++i) d[i] = PickRing(ray, i);
  // A miss is -1 and would win as the smallest, so it is moved behind the farthest hit: (-1, 12,
  // 7) becomes (22, 12, 7) and ring 2 is picked. If all miss, each value becomes 9 and the strict
  // comparisons below choose nothing.
  const float farthest = std::max({d[0], d[1], d[2]});
  for (float& value : d)
    if (value < 0.0f) value = farthest + 10.0f;
  for (int i = 0; i < 3; ++i)
    if (d[i] < d[(i + 1) % 3] && d[i] < d[(i + 2) % 3]) {
      SelectAxis(i);
      return true;
    }
  return false;
}

void RotateGizmo::SelectAxis(int32_t axis) {
  m_selectedAxis = axis;
  EntityModelTransformProperty* transform = TransformOf(target);
  if (!transform) return;
  m_startTranslation = transform->translation;
  m_startRotation = transform->orientation;
  Recolour();
  m_startAngle = ComputeAngle(m_pressPosition);
  PostSceneUpdate();
}

float RotateGizmo::ComputeAngle(const Vec2I& mouse) const {
  float angle = 0.0f;
  ComputeAngle(mouse, angle);
  return angle;
}

// Meets the pointer's ray with the plane through the start position normal to the axis, and gives
// the direction from there to the hit in radians. With Z held, a hit straight along +y gives
// atan2(1, 0), about 1.571. The angle is 0 for kNone and after a miss.
bool RotateGizmo::ComputeAngle(const Vec2I& mouse, float& angle) const {
  angle = 0.0f;
  if (m_selectedAxis == kNone) return true;
  const Vec3F& p = m_startTranslation;
  Ray ray;
  float t = 0.0f;
  if (!MouseRay(mouse, ray) || !IntersectRayPlane(ray, AxisPlane(m_selectedAxis, p), t)) return false;
  Vec3F r = ray.origin + ray.direction * t - p;
  Vec3Normalize(r);
  switch (m_selectedAxis) {
    case kX: angle = std::atan2(r.y, r.z); break;
    case kY: angle = std::atan2(r.z, r.x); break;
    case kZ: angle = std::atan2(r.y, r.x); break;
    default: break;
  }
  return true;
}

void RotateGizmo::DragTo(const Vec2I& mouse) {
  float angle = 0.0f;
  if (!ComputeAngle(mouse, angle)) return;
  EntityModelTransformProperty* transform = TransformOf(target);
  if (!transform) return;
  // The angle around Z grows from x to y, but those around X and Y grow from z to y and from x to
  // z, the opposite sense about their axes. The negative Z entry evens this out under the one
  // minus sign in h.
  static const Vec3F kTurnAxes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
  // A quaternion takes half the angle: a sweep of 1 radian gives h = -0.5. When atan2 jumps by two
  // pi, h shifts by pi and step merely changes sign, which is the same rotation, so the entity
  // does not jump.
  const float h = -(angle - m_startAngle) * 0.5f;
  const Vec3F& axis = kTurnAxes[m_selectedAxis];
  const QuaternionF step(axis.x * std::sin(h), axis.y * std::sin(h), axis.z * std::sin(h), std::cos(h));
  QuaternionF turned;
  QuaternionMultiply(turned, m_startRotation, step);
  const Vec3F euler = QuaternionToEuler(turned);
  const Vec3F degrees = euler * 57.29579162597656f;
  transform->SetValueVec3F(0, &degrees);
  transform->overrideMask |= 1u << 0;
  target->GetModel()->Update();
  PostSceneUpdate();
}

}  // namespace Tamrin
