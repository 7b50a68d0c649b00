#include "engine/scene/MeshObject.h"

#include <cstring>

#include "engine/core/Intersect.h"
#include "engine/core/Log.h"
#include "engine/core/Stream.h"
#include "engine/scene/AssetMsg.h"
#include "engine/scene/Skinning.h"

namespace Tamrin {

namespace {

void CopyBound(AABBSphereBound& to, const AABBSphereBound& from) {
  to.centre = from.centre;
  to.halfExtents = from.halfExtents;
  to.radius = from.radius;
  to.valid = from.valid;
}

// The element at `offset` of vertex `index`, when it lies inside the vertex data.
bool ReadVertexElement(const VertexData& data, uint32_t index, uint32_t offset, void* out, uint32_t size) {
  const uint32_t stride = data.decl.stride;
  if (stride == 0 || offset + size > stride) return false;
  uint64_t at = uint64_t(index) * stride + offset;
  if (at + size > data.bytes.size()) return false;
  std::memcpy(out, data.bytes.data() + at, size);
  return true;
}

bool ReadPosition(const VertexData& data, uint32_t index, uint32_t offset, Vec3F& out) {
  float p[3];
  if (!ReadVertexElement(data, index, offset, p, sizeof(p))) return false;
  out = Vec3F(p[0], p[1], p[2]);
  return true;
}

constexpr uint8_t kNoElement = 0xFF;

}  // namespace

MeshObject::MeshObject(const RefPtr<Mesh>& mesh) : m_mesh(mesh) {
  if (m_mesh) CopyBound(localBound, m_mesh->bound);
}

MeshObject::~MeshObject() {
  delete m_pCollisionShape;
  delete m_pSkinningData;
}

void MeshObject::SetMesh(const RefPtr<Mesh>& mesh) {
  m_mesh = mesh;
  if (m_pCollisionShape) m_pCollisionShape->m_pMesh = m_mesh.Get();
}

bool MeshObject::IsKindOf(uint32_t kind) const {
  return kind == Type::MeshObject || kind == Type::SceneObject;
}

bool MeshObject::Pick(const Ray& ray, float& distance) {
  float boundDistance = 0.0f;
  Vec3F normal;
  if (!IntersectRayBound(ray, worldBound, boundDistance, normal)) return false;
  if (!m_mesh || m_mesh->primitiveType != PrimitiveType::TriangleList) return false;
  const VertexData& data = m_mesh->vertexData;
  uint8_t position = data.FindElementOffset(VertexUsage::POSITION);
  if (position == kNoElement) return false;

  bool hit = false;
  auto test = [&](uint32_t a, uint32_t b, uint32_t c) {
    Vec3F p[3];
    // A triangle naming a vertex past the data is skipped.
    if (!ReadPosition(data, a, position, p[0]) || !ReadPosition(data, b, position, p[1]) ||
        !ReadPosition(data, c, position, p[2]))
      return;
    for (Vec3F& v : p) Vec3TransformCoord(v, v, worldMatrix);
    if (IntersectRayTriangle(ray, p[0], p[1], p[2], 0.00001f, distance)) hit = true;
  };
  const std::vector<uint16_t>& i16 = m_mesh->indices16;
  const std::vector<uint32_t>& i32 = m_mesh->indices32;
  if (!i16.empty()) {
    for (size_t i = 0; i + 2 < i16.size(); i += 3) test(i16[i], i16[i + 1], i16[i + 2]);
  } else if (!i32.empty()) {
    for (size_t i = 0; i + 2 < i32.size(); i += 3) test(i32[i], i32[i + 1], i32[i + 2]);
  } else {
    uint32_t triangles = data.GetVertexCount() / 3;
    for (uint32_t t = 0; t < triangles; ++t) test(t * 3, t * 3 + 1, t * 3 + 2);
  }
  return hit;
}

bool MeshObject::Save(Stream& stream) const {
  if (!SaveObjectPart(stream)) return false;
  bool ok = StreamWrite(stream, uint8_t(m_mesh ? 1 : 0));
  if (m_mesh && !m_mesh->Save(stream)) {
    Log::Error("[MeshObject::Save] Save Mesh Failed.");
    return false;
  }
  ok = materialInstance.params.Save(stream) && ok;
  ok = materialInstance.materialLocation.Write(stream) && ok;
  ok = StreamWrite(stream, uint32_t(m_pCollisionShape ? m_pCollisionShape->m_Type : 0)) && ok;
  ok = StreamWrite(stream, uint32_t(m_pCollisionShape ? m_pCollisionShape->m_TriggerType : 0)) && ok;
  ok = StreamWrite(stream, uint8_t(m_pSkinningData ? 1 : 0)) && ok;
  if (m_pSkinningData) ok = m_pSkinningData->Save(stream) && ok;
  if (!ok) Log::Error("[MeshObject::Save] Write Failed");
  return ok;
}

bool MeshObject::Load(Stream& stream) {
  if (!LoadObjectPart(stream)) return false;
  uint8_t hasMesh = 0;
  if (!StreamRead(stream, &hasMesh)) {
    Log::Error("[MeshObject::Load] Record Cut Short");
    return false;
  }
  if (hasMesh == 1) {
    RefPtr<Mesh> mesh(new Mesh);
    if (!mesh->Load(stream)) {
      Log::Error("[MeshObject::Load] Load Mesh Failed.");
      return false;
    }
    SetMesh(mesh);
    CopyBound(localBound, m_mesh->bound);
  }
  materialInstance.compiledMaterial = nullptr;
  materialInstance.material = nullptr;
  uint32_t kind = 0, trigger = 0;
  if (!materialInstance.params.Load(stream) || !materialInstance.materialLocation.Read(stream) ||
      !StreamRead(stream, &kind) || !StreamRead(stream, &trigger)) {
    Log::Error("[MeshObject::Load] Record Cut Short");
    return false;
  }
  SetCollisionShape(kind, int32_t(trigger));
  if (stream.GetVersion() >= 16) {
    uint8_t hasSkinning = 0;
    if (!StreamRead(stream, &hasSkinning)) {
      Log::Error("[MeshObject::Load] Record Cut Short");
      return false;
    }
    if (hasSkinning == 1) {
      SetSkinningData(new SkinningData);
      if (!m_pSkinningData->Load(stream)) {
        Log::Error("[MeshObject::Load] Load SkinningData Failed.");
        return false;
      }
    }
  }
  return true;
}

bool MeshObject::OnAssetModifyNotify(const AssetMsg& message) {
  return materialInstance.OnAssetModifyNotify(message.location);
}

bool MeshObject::OnAssetRemoveNotify(const AssetMsg& message) {
  return materialInstance.OnAssetRemoveNotify(message.location);
}

RefPtr<SceneObject> MeshObject::Clone() const {
  RefPtr<MeshObject> copy(new MeshObject);
  CopyTo(copy);
  return copy;
}

RefPtr<SceneObject> MeshObject::DeepClone() const {
  RefPtr<MeshObject> copy(new MeshObject);
  CopyTo(copy);
  copy->SetMesh(m_mesh ? RefPtr<Mesh>(m_mesh->Clone()) : nullptr);
  return copy;
}

void MeshObject::CopyTo(const RefPtr<SceneObject>& target) const {
  SceneObject::CopyTo(target);
  auto* mesh = dynamic_cast<MeshObject*>(target.Get());
  if (!mesh || mesh == this) return;
  mesh->m_mesh = m_mesh;
  mesh->materialInstance.params = materialInstance.params;
  mesh->materialInstance.compiledMaterial = materialInstance.compiledMaterial;
  mesh->materialInstance.material = materialInstance.material;
  mesh->materialInstance.materialLocation = materialInstance.materialLocation;
  if (m_pCollisionShape) {
    delete mesh->m_pCollisionShape;
    mesh->m_pCollisionShape = m_pCollisionShape->Clone();
  }
  if (m_pSkinningData) mesh->SetSkinningData(new SkinningData(*m_pSkinningData));
}

void MeshObject::UpdateWorldBound() {
  UpdateSkinnedBound();
  CopyBound(worldBound, localBound);
  // A skinned bound is in world space already.
  if (!m_pSkinningData) worldBound.Transform(worldMatrix);
  if (m_pCollisionShape) m_pCollisionShape->SetWorldTransform(worldMatrix);
}

PhysicsShape* MeshObject::SetCollisionShape(uint32_t kind, int32_t triggerType) {
  constexpr int32_t kParam = 2;
  PhysicsShape* made = nullptr;
  Mesh* mesh = m_mesh.Get();
  switch (kind) {
    case PhysicsShape::Type::AABB: made = new PhysicsShapeAABB(kParam, triggerType, mesh); break;
    case PhysicsShape::Type::OBB: made = new PhysicsShapeOBB(kParam, triggerType, mesh); break;
    case PhysicsShape::Type::Sphere: made = new PhysicsShapeSphere(kParam, triggerType, mesh); break;
    case PhysicsShape::Type::Cylinder: made = new PhysicsShapeCylinder(kParam, triggerType, mesh); break;
    case PhysicsShape::Type::Cone: made = new PhysicsShapeCone(kParam, triggerType, mesh); break;
    case PhysicsShape::Type::Convex: made = new PhysicsShapeConvex(kParam, triggerType, mesh); break;
    case 0: case 1: case 2:
      delete m_pCollisionShape;
      m_pCollisionShape = nullptr;
      break;
    default: break;
  }
  if (made) {
    delete m_pCollisionShape;
    m_pCollisionShape = made;
  }
  if (m_pCollisionShape) CopyBound(m_pCollisionShape->m_LocalBound, localBound);
  return m_pCollisionShape;
}

void MeshObject::SetSkinningData(SkinningData* data) {
  if (data == m_pSkinningData) return;
  delete m_pSkinningData;
  m_pSkinningData = data;
}

const std::vector<Mat4F>* MeshObject::UpdateBonePalette() {
  return m_pSkinningData ? &m_pSkinningData->UpdateMatrixPalette(this) : nullptr;
}

void MeshObject::UpdateSkinnedBound() {
  if (!m_mesh || !m_pSkinningData) return;
  const std::vector<Mat4F>& palette = m_pSkinningData->UpdateMatrixPalette(this);
  const VertexData& data = m_mesh->vertexData;
  uint8_t position = data.FindElementOffset(VertexUsage::POSITION);
  uint8_t indices = data.FindElementOffset(VertexUsage::BONE_INDEX);
  uint8_t weights = data.FindElementOffset(VertexUsage::BONE_WEIGHT);
  if (position == kNoElement || indices == kNoElement || weights == kNoElement) return;

  Vec3F minimum, maximum;
  bool first = true;
  const uint32_t count = data.GetVertexCount();
  for (uint32_t v = 0; v < count; ++v) {
    Vec3F p;
    uint8_t bone[4];
    float weight[4];
    if (!ReadPosition(data, v, position, p) || !ReadVertexElement(data, v, indices, bone, 4) ||
        !ReadVertexElement(data, v, weights, weight, 16))
      return;  // an element outside the stride: the bounds stay as they are
    Vec3F skinned;
    for (int k = 0; k < 4; ++k) {
      if (bone[k] >= palette.size()) continue;
      Vec3F moved;
      Vec3TransformCoord(moved, p, palette[bone[k]]);
      skinned += moved * weight[k];
    }
    if (first) {
      minimum = maximum = skinned;
      first = false;
    } else {
      Vec3Minimize(minimum, skinned);
      Vec3Maximize(maximum, skinned);
    }
  }
  AABBSphereBound bound;
  bound.SetFromPoints(minimum, maximum);
  CopyBound(m_mesh->bound, bound);
  CopyBound(localBound, bound);
}

namespace {
ParticleSettingsLookup g_particleSettingsLookup = nullptr;
}  // namespace

void SetParticleSettingsLookup(ParticleSettingsLookup lookup) { g_particleSettingsLookup = lookup; }

bool ParticleManager::GetEmitterSettings(ParticleEmitterSettings& settings) const {
  if (!parent || parent->GetType() != Type::TopSceneNode) return false;
  Entity* owner = static_cast<const TopSceneNode*>(static_cast<const SceneObject*>(parent))->ownerEntity;
  return owner && g_particleSettingsLookup && g_particleSettingsLookup(owner, settings);
}

bool ParticleManager::IsKindOf(uint32_t kind) const {
  return kind == Type::ParticleManager || MeshObject::IsKindOf(kind);
}

void ParticleManager::UpdateWorldBound() {
  Vec3F p = GetWorldPosition();
  worldBound.SetFromPoints(p - Vec3F(5, 5, 5), p + Vec3F(5, 5, 5));
}

}  // namespace Tamrin
