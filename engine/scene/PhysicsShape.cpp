/*
 * Holds the shapes tested for contact: their bounds, world matrix, stored record and copies.
 * SetWorldTransform carries the local bound into the world and keeps the matrix;
 * UpdateShapeExtents then reads the scale back out of that matrix to size the box, sphere,
 * cylinder or cone, so it has to run after the transform is set. Save and Load handle only the
 * base fields, and a loaded shape needs its sizes derived again. Shapes read from data come from
 * the creators registered at the end, which must be in place before CreatePhysicsShape is called.
 */
#include "engine/scene/PhysicsShape.h"

#include "engine/core/Log.h"
#include "engine/core/Message.h"
#include "engine/core/PostalService.h"
#include "engine/core/Stream.h"
#include "engine/scene/ObjectFactory.h"

namespace Tamrin {

namespace {

void CopyBound(AABBSphereBound& to, const AABBSphereBound& from) {
  to.centre = from.centre;
  to.halfExtents = from.halfExtents;
  to.radius = from.radius;
  to.valid = from.valid;
}

// The write stands to the left of the && so that it still runs after an earlier failure; ok only
// remembers that something failed.
bool WriteMatrix(Stream& stream, const Mat4F& m) {
  bool ok = true;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) ok = StreamWrite(stream, m.m[i][j]) && ok;
  return ok;
}

// Stops at the first failed read, with the elements before it already overwritten in m.
bool ReadMatrix(Stream& stream, Mat4F& m) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (!StreamRead(stream, &m.m[i][j])) return false;
  return true;
}

// The default constructor leaves m_Type at 0, whatever the kind asked for; Load or CopyTo fills it
// in.
template <class T>
PhysicsShape* MakeShape() {
  return new T;
}

}  // namespace

PhysicsShape::PhysicsShape(int32_t type, int32_t param, int32_t triggerType, Mesh* mesh)
    : m_Type(type), m_Param(param), m_TriggerType(triggerType), m_pMesh(mesh) {}

// The world bound starts again from the local one on each call, so repeated calls do not pile one
// transform on another.
void PhysicsShape::SetWorldTransform(const Mat4F& world) {
  CopyBound(m_WorldBound, m_LocalBound);
  m_WorldBound.Transform(world);
  m_WorldMatrix = world;
}

bool PhysicsShape::Save(Stream& stream) const {
  bool ok = StreamWrite(stream, m_Type);
  ok = StreamWrite(stream, m_Param) && ok;
  ok = StreamWrite(stream, m_TriggerType) && ok;
  ok = m_LocalBound.WriteImage(stream) && ok;
  ok = m_WorldBound.WriteImage(stream) && ok;
  ok = WriteMatrix(stream, m_WorldMatrix) && ok;
  ok = StreamWriteString(stream, m_Name) && ok;
  if (!ok) Log::Error("[PhysicsShape::Save] Write Failed");
  return ok;
}

// The reads are chained in the order Save writes them and end at the first failure. Type, param
// and trigger go through locals and change only on full success, while the bounds, matrix and name
// are read straight into the members.
bool PhysicsShape::Load(Stream& stream) {
  int32_t type = 0, param = 0, trigger = 0;
  bool ok = StreamRead(stream, &type) && StreamRead(stream, &param) &&
            StreamRead(stream, &trigger) && m_LocalBound.ReadImage(stream) &&
            m_WorldBound.ReadImage(stream) && ReadMatrix(stream, m_WorldMatrix) &&
            StreamReadString(stream, &m_Name);
  if (!ok) {
    Log::Error("[PhysicsShape::Load] Record Cut Short");
    return false;
  }
  m_Type = type;
  m_Param = param;
  m_TriggerType = trigger;
  return true;
}

// Leaves m_pEntity, m_pMesh and the derived sizes alone. Clone passes the mesh through the
// constructor, but a cloned sphere has radius 0 until UpdateShapeExtents runs, and a clone has no
// entity until one is set.
void PhysicsShape::CopyTo(PhysicsShape& target) const {
  target.m_Type = m_Type;
  target.m_Param = m_Param;
  target.m_TriggerType = m_TriggerType;
  CopyBound(target.m_LocalBound, m_LocalBound);
  CopyBound(target.m_WorldBound, m_WorldBound);
  target.m_WorldMatrix = m_WorldMatrix;
  target.m_Name = m_Name;
}

void PhysicsShape::OnCollision(const PhysicsShape& other, const Vec3F& point) const {
  const PhysicsShapeEntity* source = other.m_pEntity;
  const PhysicsShapeEntity* mine = m_pEntity;
  if (!source) ReportAssert("pEntitySource", "PhysicsShape.cpp", 86);
  if (!mine) ReportAssert("pMyEntity", "PhysicsShape.cpp", 87);
  // A message naming a missing entity would carry a made-up Guid.
  if (!source || !mine) return;
  PostMsg(SimpleMsg3<Guid, Guid, Vec3F>::Create(MessageType::TriggerNotify, source->GetGuid(),
                                                 mine->GetGuid(), point));
}

// Lengths carry no sign, so mirroring is lost: a row (0, 0, -2) gives a scale of 2.
Vec3F PhysicsShape::WorldScale() const {
  const auto& m = m_WorldMatrix.m;
  return Vec3F(Vec3Length(Vec3F(m[0][0], m[0][1], m[0][2])),
               Vec3Length(Vec3F(m[1][0], m[1][1], m[1][2])),
               Vec3Length(Vec3F(m[2][0], m[2][1], m[2][2])));
}

PhysicsShape* PhysicsShapeAABB::Clone() const {
  PhysicsShape* copy = new PhysicsShapeAABB(m_Param, m_TriggerType, m_pMesh);
  CopyTo(*copy);
  return copy;
}

PhysicsShape* PhysicsShapeOBB::Clone() const {
  PhysicsShape* copy = new PhysicsShapeOBB(m_Param, m_TriggerType, m_pMesh);
  CopyTo(*copy);
  return copy;
}

// Scale (2, 1, 1) and local half-extents (3, 4, 5) give (6, 4, 5). Run it before
// UpdateLocalCorners, which reads the result.
void PhysicsShapeOBB::UpdateShapeExtents() {
  Vec3F s = WorldScale();
  const Vec3F& h = m_LocalBound.halfExtents;
  m_HalfExtents = Vec3F(s.x * h.x, s.y * h.y, s.z * h.z);
}

// The bits of i pick the signs: bit 0 set means +x, bit 1 set means -y, bit 2 set means -z. With
// half-extents (1, 2, 3), corner 6 is (-1, -2, -3).
void PhysicsShapeOBB::UpdateLocalCorners() {
  static const float kSigns[8][3] = {
      {-1, 1, 1}, {1, 1, 1}, {-1, -1, 1}, {1, -1, 1},
      {-1, 1, -1}, {1, 1, -1}, {-1, -1, -1}, {1, -1, -1},
  };
  for (int i = 0; i < 8; ++i)
    m_LocalCorners[i] = Vec3F(kSigns[i][0] * m_HalfExtents.x, kSigns[i][1] * m_HalfExtents.y,
                              kSigns[i][2] * m_HalfExtents.z);
}

void PhysicsShapeSphere::SetWorldTransform(const Mat4F& world) {
  Vec3F translation, scale;
  Mat3F rotation = Mat3F::Identity();
  // On a zero scale the translation and scale found so far still hold.
  DecomposeMatrix(world, translation, scale, rotation);
  Mat4F s = Mat4F::Identity();
  s.m[0][0] = scale.x;
  s.m[1][1] = scale.y;
  s.m[2][2] = scale.z;
  Mat4F t = Mat4F::Identity();
  t.m[3][0] = translation.x;
  t.m[3][1] = translation.y;
  t.m[3][2] = translation.z;
  Mat4F reduced;
  // Scale comes first, so the translation is not scaled: scale 2 with translation 5 keeps 5, where
  // the other order would give 10.
  Mat4Multiply(reduced, s, t);
  CopyBound(m_WorldBound, m_LocalBound);
  m_WorldBound.Transform(reduced);
  m_WorldMatrix = reduced;
}

PhysicsShape* PhysicsShapeSphere::Clone() const {
  PhysicsShape* copy = new PhysicsShapeSphere(m_Param, m_TriggerType, m_pMesh);
  CopyTo(*copy);
  return copy;
}

// Only the x scale counts: scale (2, 3, 4) with local radius 1.5 gives 3.
void PhysicsShapeSphere::UpdateShapeExtents() { m_Radius = WorldScale().x * m_LocalBound.radius; }

PhysicsShape* PhysicsShapeCylinder::Clone() const {
  PhysicsShape* copy = new PhysicsShapeCylinder(m_Param, m_TriggerType, m_pMesh);
  CopyTo(*copy);
  return copy;
}

// The axis runs along local y: x gives the radius, y the half height, and z is not read.
void PhysicsShapeCylinder::UpdateShapeExtents() {
  Vec3F s = WorldScale();
  m_Radius = s.x * m_LocalBound.halfExtents.x;
  m_HalfHeight = s.y * m_LocalBound.halfExtents.y;
}

PhysicsShape* PhysicsShapeCone::Clone() const {
  PhysicsShape* copy = new PhysicsShapeCone(m_Param, m_TriggerType, m_pMesh);
  CopyTo(*copy);
  return copy;
}

// The factor 2 turns the half-extent into the full height: y scale 2 and half-extent 3 give 12.
void PhysicsShapeCone::UpdateShapeExtents() {
  Vec3F s = WorldScale();
  m_Radius = s.x * m_LocalBound.halfExtents.x;
  m_Height = s.y * 2.0f * m_LocalBound.halfExtents.y;
}

PhysicsShape* PhysicsShapeConvex::Clone() const {
  PhysicsShape* copy = new PhysicsShapeConvex(m_Param, m_TriggerType, m_pMesh);
  CopyTo(*copy);
  return copy;
}

PhysicsShape* CreatePhysicsShape(int32_t type) {
  return CreatePhysicsShapeOfKind(type);
}

void RegisterPhysicsShapeFactory() {
  RegisterPhysicsShapeCreator(PhysicsShape::Type::AABB, &MakeShape<PhysicsShapeAABB>);
  RegisterPhysicsShapeCreator(PhysicsShape::Type::OBB, &MakeShape<PhysicsShapeOBB>);
  RegisterPhysicsShapeCreator(PhysicsShape::Type::Sphere, &MakeShape<PhysicsShapeSphere>);
  RegisterPhysicsShapeCreator(PhysicsShape::Type::Cylinder, &MakeShape<PhysicsShapeCylinder>);
  RegisterPhysicsShapeCreator(PhysicsShape::Type::Cone, &MakeShape<PhysicsShapeCone>);
  RegisterPhysicsShapeCreator(PhysicsShape::Type::Convex, &MakeShape<PhysicsShapeConvex>);
}

}  // namespace Tamrin
