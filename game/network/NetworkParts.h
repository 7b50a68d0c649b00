// What the network service's sources share: the records' checks, the wire value
// conversions and the engine lookups of the main thread.
#pragma once

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/asset/Asset.h"
#include "engine/asset/AssetManager.h"
#include "engine/core/Message.h"
#include "engine/scene/MeshObject.h"
#include "engine/scene/SceneObject.h"
#include "engine/world/Entity.h"
#include "engine/world/EntityProperties.h"
#include "engine/world/Level.h"
#include "engine/world/physics/PhysicsProperty.h"
#include "engine/world/physics/PhysicsScene.h"

namespace Tamrin::NetworkParts {

constexpr int32_t kMouseDevice = 2;
constexpr int32_t kLeftButton = 1;
constexpr float kPlayerScale = 15.0f;
constexpr float kExplosionScale = 10.0f;

using TriggerMsg = SimpleMsg3<Guid, Guid, Vec3F>;

// The server names players "user0" to "user9"; nothing else is taken from it.
inline bool IsServerName(const char* name) {
  // The length is tested first, so name[4] is the last character when it is read. "user7" passes;
  // "user10" fails on its length and "userx" on the digit. The name must be null-terminated.
  return std::strlen(name) == 5 && std::strncmp(name, "user", 4) == 0 && name[4] >= '0' && name[4] <= '9';
}

inline bool IsEndpoint(const char* address, uint16_t port) {
  in_addr parsed;
  // inet_pton returns 1 only for dotted IPv4 text, so host names and IPv6 addresses are refused,
  // as is port 0.
  return port != 0 && inet_pton(AF_INET, address, &parsed) == 1;
}

inline Vec3F ToVec(const float* v) { return Vec3F(v[0], v[1], v[2]); }
// Takes the four floats in the order PutQuat writes them; both must change together, or rotations
// arrive scrambled.
inline QuaternionF ToQuat(const float* q) { return QuaternionF(q[0], q[1], q[2], q[3]); }

inline void PutVec(float* out, const Vec3F& v) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
}

inline void PutQuat(float* out, const QuaternionF& q) {
  out[0] = q.x;
  out[1] = q.y;
  out[2] = q.z;
  out[3] = q.w;
}

// The static_cast relies on the model returning a transform property for the Transform type. A
// missing property stays null.
inline EntityModelTransformProperty* TransformOf(Entity* entity) {
  if (!entity || !entity->GetModel()) return nullptr;
  return static_cast<EntityModelTransformProperty*>(
      entity->GetModel()->GetProperty(EntityModelProperty::Type::Transform));
}

inline EntityManager* EntitiesOf(Level* level) {
  return level ? dynamic_cast<EntityManager*>(level->GetComponent(LevelComponent::Type::EntityManager)) : nullptr;
}

// Works down the tree recursively, so meshes at any depth get the material. A null object fails
// both casts and ends that branch.
inline void AssignMaterialBelow(SceneObject* object, Material* material) {
  if (auto* mesh = dynamic_cast<MeshObject*>(object)) mesh->GetMaterialInstance().AssignMaterial(material);
  if (auto* node = dynamic_cast<SceneNode*>(object))
    for (uint32_t i = 0; i < node->GetChildCount(); ++i) AssignMaterialBelow(node->GetChild(i).Get(), material);
}

// Gives the node of that name under the entity's scene graph the "empty_hand" material.
inline void AssignEmptyHand(Entity* entity, const char* nodeName) {
  TopSceneNode* node = entity ? entity->GetSceneNode() : nullptr;
  AssetManager* assets = FindAssetManager();
  if (!node || !assets) return;
  // Both the material and the named node must exist; otherwise the entity keeps the materials it
  // has.
  auto* material = dynamic_cast<AssetMaterial*>(assets->FindAssetByName(AssetType::Material, "empty_hand"));
  SceneObject* hand = node->FindByName(nodeName);
  if (!material || !hand) return;
  AssignMaterialBelow(hand, material->GetMaterial());
}

// A non-null result guarantees that m_pRigidBody is set too, which RigidBodyOf relies on.
inline PhysicsBody* BodyOf(const Entity* entity) {
  EntityModelPhysicsProperty* physics = entity ? PhysicsPropertyOf(entity) : nullptr;
  return physics && physics->m_pBody && physics->m_pBody->m_pRigidBody ? physics->m_pBody : nullptr;
}

inline RigidBody* RigidBodyOf(const Entity* entity) {
  PhysicsBody* body = BodyOf(entity);
  return body ? body->m_pRigidBody : nullptr;
}

template <class T>
inline bool Erase(std::vector<T*>& list, const T* item) {
  // Removes the first match only and keeps the order of the rest. The object itself is not
  // deleted; false means it was not in the list.
  auto it = std::find(list.begin(), list.end(), item);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

}  // namespace Tamrin::NetworkParts
