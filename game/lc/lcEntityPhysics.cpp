// lcEntity: the rigid body of an entity, the main character's contacts, the physics
// scene's slow motion and the collision groups. The body is read and written
// directly between physics steps. Orientation angles here are radians.

#include <string>

#include <lua.hpp>

#include "engine/core/ServiceManager.h"
#include "engine/world/Entity.h"
#include "engine/world/Level.h"
#include "engine/world/physics/PhysicsMath.h"
#include "engine/world/physics/PhysicsProperty.h"
#include "engine/world/physics/PhysicsScene.h"
#include "game/RegisterLUAClass.h"
#include "game/lc/ScriptObjects.h"
#include "game/lc/lcEntityParts.h"
#include "game/network/NetworkService.h"

namespace Tamrin::lc {

namespace {

Entity* Read(lua_State* L, int index) { return ReadEntity(L, index, kEntityLibrary); }

// The body of the entity's physics property; null without one or before it is built.
RigidBody* BodyOf(Entity* entity) {
  EntityModelPhysicsProperty* property = PhysicsPropertyOf(entity);
  return property && property->m_pBody ? property->m_pBody->m_pRigidBody : nullptr;
}

// A getter of one body field: {0, 0, 0} without a body.
int PushBodyVector(lua_State* L, Vec3F RigidBody::*field) {
  RigidBody* body = BodyOf(Read(L, 1));
  PushVec3F(L, body ? body->*field : Vec3F());
  return 1;
}

int SetBodyVector(lua_State* L, Vec3F RigidBody::*field) {
  const Vec3F value = ReadVec3F(L, 1);
  if (RigidBody* body = BodyOf(Read(L, 2))) body->*field = value;
  return 0;
}

int GetPositionPhysics(lua_State* L) { return PushBodyVector(L, &RigidBody::m_Position); }
int SetPositionPhysics(lua_State* L) { return SetBodyVector(L, &RigidBody::m_Position); }
int GetRotationPhysics(lua_State* L) { return PushBodyVector(L, &RigidBody::m_AngularVelocity); }
int SetRotationPhysics(lua_State* L) { return SetBodyVector(L, &RigidBody::m_AngularVelocity); }
int GetVelocity(lua_State* L) { return PushBodyVector(L, &RigidBody::m_Velocity); }
int SetVelocity(lua_State* L) { return SetBodyVector(L, &RigidBody::m_Velocity); }

int GetOrientationPhysics(lua_State* L) {
  RigidBody* body = BodyOf(Read(L, 1));
  PushVec3F(L, body ? QuaternionToEuler(body->m_Orientation) : Vec3F());
  return 1;
}

int SetOrientationPhysics(lua_State* L) {
  const Vec3F radians = ReadVec3F(L, 1);
  if (RigidBody* body = BodyOf(Read(L, 2))) body->m_Orientation = QuaternionFromEuler(radians);
  return 0;
}

int SetIsGrabbedPhysics(lua_State* L) {
  const bool grabbed = ReadBool(L, 1);
  if (RigidBody* body = BodyOf(Read(L, 2))) body->m_IsGrabbed = grabbed;
  return 0;
}

// The physics scene of the entity's level; the entity only picks the level.
PhysicsScene* SceneOf(Entity* entity) {
  Level* level = entity ? LevelOf(entity, kEntityLibrary) : nullptr;
  return level ? PhysicsSceneOf(level, kEntityLibrary) : nullptr;
}

int CanJump(lua_State* L) {
  const float height = ReadFloat(L, 1);
  const PhysicsScene* scene = SceneOf(Read(L, 2));
  bool can = false;
  if (scene)
    for (const Vec3F& normal : scene->m_MainCharNormals)
      if (normal.y > height) {
        can = true;
        break;
      }
  lua_pushboolean(L, can ? 1 : 0);
  return 1;
}

int InContactMainChar(lua_State* L) {
  const std::string name = ReadName(L);
  const PhysicsScene* scene = SceneOf(Read(L, 2));
  bool touching = false;
  if (scene)
    for (const std::string& contact : scene->m_MainCharContacts)
      if (contact == name) {
        touching = true;
        break;
      }
  lua_pushboolean(L, touching ? 1 : 0);
  return 1;
}

// Tells the other players first, then pushes the bodies around the entity's own.
int Explosion(lua_State* L) {
  const float radius = ReadFloat(L, 1);
  Entity* entity = Read(L, 2);
  Level* level = entity ? LevelOf(entity, kEntityLibrary) : nullptr;
  auto* scene = level ? dynamic_cast<PhysicsScene*>(level->GetComponent(LevelComponent::Type::PhysicsScene)) : nullptr;
  EntityModelPhysicsProperty* property = PhysicsPropertyOf(entity);
  if (!scene || !property || !property->m_pBody) return 0;
  if (NetworkService* network = GetService<NetworkService>()) network->SendExplosion(entity->GetName(), radius);
  scene->Explosion(property->m_pBody, radius);
  return 0;
}

int SetSlowDown(lua_State* L) {
  const bool slow = ReadBool(L, 1);
  if (PhysicsScene* scene = SceneOf(Read(L, 2))) scene->m_SlowMotion = slow;
  return 0;
}

// The property of an entity that has a model; "pModel" for one without.
EntityModelPhysicsProperty* PropertyForGroups(Entity* entity) {
  if (entity && !entity->GetModel()) ReportMissing("pModel", kEntityLibrary);
  return PhysicsPropertyOf(entity);
}

// Stored as given, also outside 0 to 31; a body built from it takes it then.
int SetCollisionGroup(lua_State* L) {
  const int group = ReadInt(L, 1);
  if (EntityModelPhysicsProperty* property = PropertyForGroups(Read(L, 2))) property->m_CollisionGroup = uint32_t(group);
  return 0;
}

int SetTargetCollisionGroup(lua_State* L) {
  const int mask = ReadInt(L, 1);
  if (EntityModelPhysicsProperty* property = PropertyForGroups(Read(L, 2)))
    property->m_TargetCollisionGroup = uint32_t(mask);
  return 0;
}

// The group of the body as it was built, not the property's setting.
int GetCollisionGroupPhysics(lua_State* L) {
  EntityModelPhysicsProperty* property = PhysicsPropertyOf(Read(L, 1));
  lua_pushnumber(L, property && property->m_pBody ? property->m_pBody->m_Group : -1);
  return 1;
}

}  // namespace

void RegisterEntityPhysics(LUAClassFunctionArray& functions) {
  functions.Add("get_position_physics", GetPositionPhysics);
  functions.Add("set_position_physics", SetPositionPhysics);
  functions.Add("get_rotation_physics", GetRotationPhysics);
  functions.Add("set_rotation_physics", SetRotationPhysics);
  functions.Add("get_orientation_physics", GetOrientationPhysics);
  functions.Add("set_orientation_physics", SetOrientationPhysics);
  functions.Add("set_isgrabbed_physics", SetIsGrabbedPhysics);
  functions.Add("can_jump", CanJump);
  functions.Add("in_contact_mainchar", InContactMainChar);
  functions.Add("get_velocity", GetVelocity);
  functions.Add("set_velocity", SetVelocity);
  functions.Add("explosion", Explosion);
  functions.Add("set_slow_down", SetSlowDown);
  functions.Add("SetCollisionGroup", SetCollisionGroup);
  functions.Add("Get_CollisionGroup_Physics", GetCollisionGroupPhysics);
  functions.Add("SetTargetCollisionGroup", SetTargetCollisionGroup);
}

}  // namespace Tamrin::lc
