/*
 * Runs rigid bodies for one level in fixed time steps and keeps them matched to their entities'
 * transforms. Each frame the service steps its scenes; a scene first picks up changed shapes, then
 * spends the accumulated frame time in equal steps. A step integrates the bodies, sorts them along
 * x to find candidate pairs, tests those and resolves the contacts, in that order, since each
 * stage reads what the one before it left. Afterwards a blend of the last two poses goes to the
 * entities; with a frame time of zero the flow reverses and bodies follow their entities. The
 * scene owns its bodies, while shapes belong elsewhere and are looked up again each frame.
 */
#include "engine/world/physics/PhysicsScene.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "engine/core/Log.h"
#include "engine/core/ServiceManager.h"
#include "engine/scene/MeshObject.h"
#include "engine/world/Entity.h"
#include "engine/world/EntityProperties.h"
#include "engine/world/GameRuntimeHooks.h"
#include "engine/world/Level.h"

namespace Tamrin {

namespace {

constexpr float kRadToDeg = 1.0f / 0.017453289f;
// Longest frame time taken in at once: a frame of 1.0 counts as 0.25, so one slow frame cannot
// demand an ever longer run of steps.
constexpr float kMaxFrame = 0.25f;

EntityModelTransformProperty* TransformOf(EntityModel& model) {
  return static_cast<EntityModelTransformProperty*>(model.GetProperty(EntityModelProperty::Type::Transform));
}

// Walks the tree depth first and skips null children. The order matters, because footprint,
// inertia and scale are taken from the first shape found. The root itself must not be null.
void CollectMeshObjects(SceneObject* object, std::vector<MeshObject*>& meshes) {
  if (object->IsKindOf(SceneObject::Type::SceneNode)) {
    auto* node = static_cast<SceneNode*>(object);
    for (const RefPtr<SceneObject>& child : node->children)
      if (child) CollectMeshObjects(child.Get(), meshes);
  } else if (object->IsKindOf(SceneObject::Type::MeshObject)) {
    meshes.push_back(static_cast<MeshObject*>(object));
  }
}

// Marks each shape with the body's entity; ShapesChanged relies on that mark to tell a known shape
// from a new one.
void TakeShapes(PhysicsBody& body) {
  body.m_Shapes.clear();
  for (MeshObject* mesh : body.m_MeshObjects)
    if (PhysicsShape* shape = mesh->GetCollisionShape()) {
      shape->m_pEntity = body.m_pEntity;
      body.m_Shapes.push_back(shape);
    }
}

// Visits the meshes in the same order as TakeShapes, so the nth shape met must equal the nth one
// stored.
bool ShapesChanged(const PhysicsBody& body) {
  size_t n = 0;
  for (const MeshObject* mesh : body.m_MeshObjects) {
    const PhysicsShape* shape = mesh->GetCollisionShape();
    if (!shape) continue;
    // A new shape carries no entity yet, even one made where a deleted shape lay.
    if (n == body.m_Shapes.size() || body.m_Shapes[n] != shape || shape->m_pEntity != body.m_pEntity) return true;
    ++n;
  }
  // Catches shapes that vanished from the end of the list, which the loop cannot notice.
  return n != body.m_Shapes.size();
}

// Sort key of the sweep: a NaN footprint sorts last instead of breaking the order.
float SweepKey(const PhysicsBody* body) {
  const float x = body->m_BoxMin.x;
  return std::isnan(x) ? std::numeric_limits<float>::infinity() : x;
}

// Fills the inverse inertia in the body's own axes from the first shape. Mass and shape sizes must
// be set beforehand. Shape types without a case leave the earlier value in place.
void ComputeInertia(PhysicsBody& body) {
  PhysicsShape* shape = body.FirstShape();
  if (!shape) return;
  RigidBody& rb = *body.m_pRigidBody;
  const float m = rb.m_InvMass == 0.0f ? 0.0f : 1.0f / rb.m_InvMass;
  Vec3F inertia;
  switch (shape->m_Type) {
    case PhysicsShape::Type::Sphere: {
      const float r = shape->m_WorldBound.radius;
      const float i = 0.4f * m * r * r;
      inertia = Vec3F(i, i, i);
      break;
    }
    case PhysicsShape::Type::OBB: {
      auto* box = static_cast<PhysicsShapeOBB*>(shape);
      const Vec3F h = box->m_HalfExtents;
      // Half extents are doubled before squaring, hence the 4s. With mass 12 and half extents (1,
      // 2, 3) this gives (16 + 36, 36 + 4, 16 + 4) = (52, 40, 20).
      inertia = Vec3F(m * (4 * h.y * h.y + 4 * h.z * h.z) / 12, m * (4 * h.z * h.z + 4 * h.x * h.x) / 12,
                      m * (4 * h.y * h.y + 4 * h.x * h.x) / 12);
      // RefreshFootprint places these corners in the world on each step, so they have to follow
      // any change of the half extents.
      box->UpdateLocalCorners();
      break;
    }
    case PhysicsShape::Type::Cylinder: {
      auto* c = static_cast<PhysicsShapeCylinder*>(shape);
      const float r = c->m_Radius, h = c->m_HalfHeight;
      // h is half the height and the axis is z. Mass 12, radius 1 and h = 2 give 12 * (3 + 16) /
      // 12 = 19 across the axis and 6 about it.
      const float side = m * (3 * r * r + 4 * h * h) / 12;
      inertia = Vec3F(side, side, 0.5f * m * r * r);
      break;
    }
    case PhysicsShape::Type::Cone: {
      auto* c = static_cast<PhysicsShapeCone*>(shape);
      const float r = c->m_Radius, h = c->m_Height;
      const float side = m * (0.15f * r * r + 0.6f * h * h);
      inertia = Vec3F(side, side, 0.3f * m * r * r);
      break;
    }
    default:
      return;
  }
  Mat3F tensor;
  tensor.m[0][0] = inertia.x;
  tensor.m[1][1] = inertia.y;
  tensor.m[2][2] = inertia.z;
  Mat3Inverse(rb.m_InvInertiaLocal, tensor);
}

// The axes are the matrix rows, so a row's length is the scale along that axis, whatever the
// rotation.
Vec3F MatrixScale(const Mat4F& world) {
  const auto& m = world.m;
  return Vec3F(Vec3Length(Vec3F(m[0][0], m[0][1], m[0][2])), Vec3Length(Vec3F(m[1][0], m[1][1], m[1][2])),
               Vec3Length(Vec3F(m[2][0], m[2][1], m[2][2])));
}

// Turning the body changes the rows' lengths only by rounding.
bool ScaleChanged(const PhysicsBody& body) {
  const PhysicsShape* shape = body.FirstShape();
  if (!shape) return false;
  const Vec3F now = MatrixScale(shape->m_WorldMatrix);
  const Vec3F& was = body.m_ShapeScale;
  // The tolerance is relative above 1 and absolute below: a stored scale of 10 allows a drift of
  // 0.001, one of 0.5 allows 0.0001.
  const auto differs = [](float a, float b) { return std::fabs(a - b) > 1e-4f * std::max(std::fabs(b), 1.0f); };
  return differs(now.x, was.x) || differs(now.y, was.y) || differs(now.z, was.z);
}

// The shape's sizes and the inertia from the shape's world matrix as it is now.
void Resize(PhysicsBody& body) {
  // Extents come first because ComputeInertia reads them. The scale is recorded here so that
  // ScaleChanged compares against the matrix these sizes were made from.
  if (PhysicsShape* first = body.FirstShape()) {
    first->UpdateShapeExtents();
    body.m_ShapeScale = MatrixScale(first->m_WorldMatrix);
  }
  ComputeInertia(body);
  body.m_pRigidBody->UpdateDerived();
}

}  // namespace

// The body owns its RigidBody but not the mesh objects, shapes or entity it points to.
PhysicsBody::~PhysicsBody() { delete m_pRigidBody; }

// Called for each body at the start of a frame. New or missing shapes force a fresh list and a
// resize, a changed scale only the resize; otherwise it returns without recomputing the inertia.
void PhysicsBody::RetakeShapes() {
  if (ShapesChanged(*this)) TakeShapes(*this);
  else if (!ScaleChanged(*this)) return;
  Resize(*this);
}

PhysicsScene::PhysicsScene(Level* level) : LevelComponent(level) {}

// Leaves the service before the bodies go, so the service holds no pointer to a dying scene. If
// OnRemove has run already, the second call finds nothing to remove.
PhysicsScene::~PhysicsScene() {
  OnRemove();
  for (PhysicsBody* body : m_Bodies) delete body;
}

int PhysicsScene::DefaultRandom() { return std::rand(); }

void PhysicsScene::Register() {
  PhysicsSceneService* service = GetService<PhysicsSceneService>();
  TAMRIN_ASSERT(service);
  if (service) service->AddScene(this);
}

void PhysicsScene::OnRemove() {
  if (PhysicsSceneService* service = GetService<PhysicsSceneService>()) service->RemoveScene(this);
}

// Returns null without a root object or with a group outside 0 to 31. Otherwise the scene owns the
// new body, and callers give it back through RemoveBody instead of deleting it.
PhysicsBody* PhysicsScene::CreateBody(Entity* entity, SceneObject* root, int32_t group, uint32_t mask, float mass,
                                      const Vec3F& velocity, const Vec3F& angularVelocity,
                                      const Vec3F& acceleration, float linearDamping, float angularDamping,
                                      bool canSleep, float sleepEpsilon, bool isStatic, float restitution,
                                      float friction, bool isMainChar) {
  if (!root) return nullptr;
  const char* name = entity ? entity->GetName().c_str() : "";
  // The group is a shift count in the pair filter.
  if (group < 0 || group > 31) {
    Log::Warning("[PhysicsScene::CreateBody] Collision group %d of [%s] is outside 0 to 31: no body", group, name);
    return nullptr;
  }
  auto* body = new PhysicsBody;
  body->m_pRigidBody = new RigidBody;
  RigidBody& rb = *body->m_pRigidBody;

  EntityModel* model = entity ? entity->GetModel() : nullptr;
  if (!model) ReportAssert("pModel", "PhysicsScene.cpp", 269);
  if (EntityModelTransformProperty* t = model ? TransformOf(*model) : nullptr) {
    rb.m_Position = t->translation;
    rb.m_Orientation = t->orientation;
    QuaternionNormalize(rb.m_Orientation);
  }
  // Until its first step the body is shown where it was made, not blended from the origin.
  rb.m_PrevPosition = rb.m_Position;
  rb.m_PrevOrientation = rb.m_Orientation;

  // Written so that NaN fails as well as zero, negative and infinite mass; 1 / mass below would
  // otherwise be unusable.
  if (!isStatic && !(mass > 0.0f && std::isfinite(mass))) {
    Log::Warning("[PhysicsScene::CreateBody] Mass %g of [%s] has no inverse: the body is static", double(mass),
                 name);
    isStatic = true;
  }
  rb.m_IsStatic = isStatic;
  if (isStatic) {
    rb.m_InvMass = 0.0f;
  } else {
    rb.m_SleepEpsilon = sleepEpsilon;
    rb.m_InvMass = 1.0f / mass;
    rb.m_Awake = true;
    // The same starting motion as WakeIfAsleep gives: twice the sleep threshold, so a new body
    // does not begin at the edge of sleep.
    rb.m_Motion = 2.0f * sleepEpsilon;
  }
  rb.m_Velocity = velocity;
  rb.m_AngularVelocity = angularVelocity;
  rb.m_Acceleration = acceleration;
  rb.m_LinearDamping = linearDamping;
  rb.m_AngularDamping = angularDamping;
  rb.m_CanSleep = canSleep;
  // Moving bodies are already awake by now, so this matters for static ones that may not sleep.
  if (!canSleep && !rb.m_Awake) rb.SetAwake(true);
  rb.m_Restitution = restitution;
  rb.m_Friction = friction;
  rb.m_IsMainChar = isMainChar;
  rb.m_Force = Vec3F();

  body->m_pEntity = entity;
  body->m_Group = group;
  body->m_Mask = mask;
  CollectMeshObjects(root, body->m_MeshObjects);
  TakeShapes(*body);
  body->m_Index = uint32_t(m_Bodies.size());
  m_Bodies.push_back(body);
  // Room for a few contacts a body, so that steps do not grow the lists.
  const size_t room = 4 * m_Bodies.size();
  // The contact list's capacity stands for all four lists. With 10 bodies room is 40, giving 80
  // contacts and 160 body entries, as each contact is listed under both of its bodies.
  if (m_Contacts.capacity() < room) {
    m_Contacts.reserve(2 * room);
    m_Pairs.reserve(2 * room);
    m_BodyContacts.reserve(4 * room);
    m_BodyContactStart.reserve(2 * m_Bodies.size() + 1);
  }

  // Comes last because the inertia needs the mass and the shapes set above.
  Resize(*body);
  return body;
}

// The pointer is only compared until it is found, so an unknown one is ignored. A found body is
// deleted, and the caller's pointer is dead afterwards.
void PhysicsScene::RemoveBody(PhysicsBody* body) {
  auto it = std::find(m_Bodies.begin(), m_Bodies.end(), body);
  if (it == m_Bodies.end()) return;
  m_Bodies.erase(it);
  // Contacts of this step may still name it; they are rebuilt next step.
  for (size_t i = 0; i < m_Contacts.size();)
    if (m_Contacts[i].m_pBodyA == body->m_pRigidBody || m_Contacts[i].m_pBodyB == body->m_pRigidBody)
      m_Contacts.erase(m_Contacts.begin() + std::ptrdiff_t(i));
    else
      ++i;
  // Pairs hold plain body pointers; the next BroadPhase builds them afresh.
  m_Pairs.clear();
  delete body;
}

void PhysicsScene::Step() {
  Level* level = GetLevel();
  Advance(level ? level->GetFrameTime() : 0.0f);
}

// Shapes are refreshed before the zero test, so edits made while time stands still are picked up
// too.
void PhysicsScene::Advance(float dt) {
  for (PhysicsBody* body : m_Bodies) body->RetakeShapes();
  if (dt == 0.0f) {
    SyncFrozen();
    return;
  }
  // Time short of a whole step is carried over. Were the step 0.02, a frame of 0.05 would run two
  // steps and leave 0.01, which WriteBack turns into a blend of 0.5.
  m_Accumulator += dt > kMaxFrame ? kMaxFrame : dt;
  while (m_Accumulator >= m_TimeStep) SubStep();
  WriteBack();
}

void PhysicsScene::SubStep() {
  m_Accumulator -= m_TimeStep;
  IntegrateBodies();
  m_Contacts.clear();
  // Emptied along with the contacts, so that IsIndexed cannot match a new contact against the last
  // step's index.
  m_BodyContacts.clear();
  BroadPhase();
  ProcessContacts();
}

// Moves the bodies, applies the game's rules, then refreshes the footprint, so the sweep sees the
// positions of this step. Bodies without shapes still move but get no footprint.
void PhysicsScene::IntegrateBodies() {
  const float h = m_TimeStep;
  for (PhysicsBody* body : m_Bodies) {
    RigidBody& rb = *body->m_pRigidBody;
    rb.IntegrateEuler(h, m_SlowMotion);
    ApplyBodyRules(*body);
    if (!body->m_Shapes.empty()) RefreshFootprint(*body);
    rb.UpdateSleep(h);
  }
}

// Computes the ranges that BroadPhase compares, from the first shape alone.
void PhysicsScene::RefreshFootprint(PhysicsBody& body) {
  PhysicsShape* shape = body.m_Shapes[0];
  const Vec3F& c = shape->m_WorldBound.centre;
  const Vec3F& half = shape->m_WorldBound.halfExtents;
  body.m_BoxMin.x = c.x - half.x;
  body.m_BoxMax.x = c.x + half.x;
  body.m_BoxMin.z = c.z - half.z;
  body.m_BoxMax.z = c.z + half.z;
  const RigidBody& rb = *body.m_pRigidBody;
  if (shape->m_Type == PhysicsShape::Type::OBB) {
    auto* box = static_cast<PhysicsShapeOBB*>(shape);
    for (int i = 0; i < 8; ++i) box->m_WorldCorners[i] = TransformPoint3x4(rb.m_Transform, box->m_LocalCorners[i]);
  }

  // How far the narrow phase can reach on y; pairs apart on y cannot touch, so the
  // sweep leaves them out before the narrow phase. The margin covers rounding.
  const float margin = 1e-3f + 1e-5f * std::fabs(rb.m_Position.y);
  // At y = 100 the margin is 0.001 + 0.001 = 0.002; it grows with distance from zero as float
  // rounding does.
  switch (shape->m_Type) {
    case PhysicsShape::Type::Sphere: {
      // The larger of the two radii is taken so that the reach falls short of neither.
      const float r = std::max(shape->m_WorldBound.radius, static_cast<PhysicsShapeSphere*>(shape)->m_Radius);
      body.m_ReachMin = rb.m_Position.y - r - margin;
      body.m_ReachMax = rb.m_Position.y + r + margin;
      break;
    }
    case PhysicsShape::Type::Convex: {
      // Its support follows the mesh object's matrix, not the body.
      const float margin = 1e-3f + 1e-5f * std::fabs(shape->m_WorldMatrix.m[3][1]);
      body.m_ReachMin = GetSupportPoint(body, Vec3F(0, -1, 0)).y - margin;
      body.m_ReachMax = GetSupportPoint(body, Vec3F(0, 1, 0)).y + margin;
      break;
    }
    // The support points straight down and straight up are the lowest and highest points of the
    // shape.
    default:
      body.m_ReachMin = GetSupportPoint(body, Vec3F(0, -1, 0)).y - margin;
      body.m_ReachMax = GetSupportPoint(body, Vec3F(0, 1, 0)).y + margin;
      break;
  }
}

// Sorts by the low x edge and compares each body with those after it until one starts beyond its
// right edge. This reorders m_Bodies, so positions in that list do not last from step to step.
void PhysicsScene::BroadPhase() {
  std::sort(m_Bodies.begin(), m_Bodies.end(),
            [](const PhysicsBody* a, const PhysicsBody* b) { return SweepKey(a) < SweepKey(b); });
  const size_t n = m_Bodies.size();
  // IndexContacts groups contacts by these numbers, so they must match the order just sorted.
  for (size_t i = 0; i < n; ++i) m_Bodies[i]->m_Index = uint32_t(i);
  m_Pairs.clear();
  for (size_t i = 0; i < n; ++i) {
    PhysicsBody* a = m_Bodies[i];
    if (a->m_Shapes.empty()) continue;
    const float maxX = a->m_BoxMax.x;
    const float z = a->m_pRigidBody->m_Position.z;
    const float halfZ = a->m_Shapes[0]->m_WorldBound.halfExtents.z;
    for (size_t j = i + 1; j < n; ++j) {
      PhysicsBody* b = m_Bodies[j];
      if (b->m_Shapes.empty()) continue;
      // Later bodies start at least as far right, so the search can stop: if this one ends at 5
      // and the next starts at 6, the rest start at 6 or more.
      if (maxX < b->m_BoxMin.x) break;
      // Centres 10 apart with half sizes 3 and 4 cannot meet, since 10 > 7. The list is not sorted
      // on z, so this skips one body rather than ending the search.
      if (std::fabs(z - b->m_pRigidBody->m_Position.z) > halfZ + b->m_Shapes[0]->m_WorldBound.halfExtents.z)
        continue;
      if (a->m_ReachMax < b->m_ReachMin || b->m_ReachMax < a->m_ReachMin) continue;
      m_Pairs.emplace_back(a, b);
    }
  }
  for (const auto& pair : m_Pairs) TestPair(*pair.first, *pair.second);
}

// Copies poses from bodies to entities, except in multiplayer, where bodies named with "user", and
// on clients also "MovableRock", take theirs from the entity.
void PhysicsScene::WriteBack() {
  MultiplayerGameState* host = FindMultiplayerGameState();
  const bool multiplayer = host && host->IsMultiplayerActive();
  const bool isHost = multiplayer && host->IsHost();
  // The step loop has run down the accumulator, so the share is below 1. A body going from 2 to 4
  // with a share of 0.25 is shown at 2.5.
  const float f = m_Accumulator / m_TimeStep;
  for (PhysicsBody* body : m_Bodies) {
    EntityModel* model = body->m_pEntity ? body->m_pEntity->GetModel() : nullptr;
    if (!model) {
      ReportAssert("pModel", "PhysicsScene.cpp", 909);
      continue;
    }
    EntityModelTransformProperty* t = TransformOf(*model);
    if (!t) continue;
    RigidBody& rb = *body->m_pRigidBody;
    const std::string& name = body->m_pEntity->GetName();
    if (multiplayer && (name.find("user") != std::string::npos ||
                        (!isHost && name.find("MovableRock") != std::string::npos))) {
      // Another program simulates this body; it follows its entity.
      rb.m_Position = t->translation;
      rb.m_Orientation = t->orientation;
      rb.UpdateDerived();
      continue;
    }
    // Blended from the step's start, so that a body at rest writes back exactly where it
    // is whatever share of a step is left: no creep by rounding as frame times vary.
    t->translation = rb.m_PrevPosition + (rb.m_Position - rb.m_PrevPosition) * f;
    QuaternionF q = rb.m_Orientation;
    // Equal orientations skip the blend and its normalising, so a body that has not turned writes
    // back the exact same quaternion.
    if (rb.m_PrevOrientation != rb.m_Orientation) {
      q = QuaternionSlerp(rb.m_PrevOrientation, rb.m_Orientation, f);
      QuaternionNormalize(q);
    }
    t->orientation = q;
    // Scripts read the degrees; they must name the same turn as the quaternion.
    t->rotation = QuaternionToEuler(q) * kRadToDeg;
  }
}

// The reverse of WriteBack: with no time passing, the entity leads and the body follows, so moves
// and scaling made meanwhile hold.
void PhysicsScene::SyncFrozen() {
  for (PhysicsBody* body : m_Bodies) {
    EntityModel* model = body->m_pEntity ? body->m_pEntity->GetModel() : nullptr;
    if (!model) {
      ReportAssert("pModel", "PhysicsScene.cpp", 463);
      continue;
    }
    EntityModelTransformProperty* t = TransformOf(*model);
    if (!t) continue;
    RigidBody& rb = *body->m_pRigidBody;
    rb.m_Position = t->translation;
    rb.m_Orientation = t->orientation;
    // Both poses are set alike, or the next blend would start from where the body was before it
    // was moved.
    rb.m_PrevPosition = rb.m_Position;
    rb.m_PrevOrientation = rb.m_Orientation;
    Resize(*body);
  }
}

bool PhysicsSceneService::OnUpdate() {
  // Indexing and reading the size anew keep the loop valid if a step adds a scene and the vector
  // reallocates.
  for (size_t i = 0; i < m_Scenes.size(); ++i) m_Scenes[i]->Step();
  return true;
}

void PhysicsSceneService::RemoveScene(PhysicsScene* scene) {
  auto it = std::find(m_Scenes.begin(), m_Scenes.end(), scene);
  if (it != m_Scenes.end()) m_Scenes.erase(it);
}

// The constructor does not register the scene, so this does; without registration the service
// would not step it. The service must exist by then.
LevelComponent* CreatePhysicsScene(Level* level) {
  auto* scene = new PhysicsScene(level);
  scene->Register();
  return scene;
}

}  // namespace Tamrin
