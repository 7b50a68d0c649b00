/*
 * Holds an entity's physics settings as sixteen indexed values and keeps one body in the level's
 * physics scene in step with them. Generic callers look up a value's name and type by index, then
 * use the getter or setter of that type. Most setters store the value and then drop and rebuild
 * the body, since settings reach the scene as arguments of CreateBody. A body needs collision
 * enabled, a level with a physics scene, and an entity with a scene node; until then values are
 * just stored. m_pBody is the link to the scene and is null while there is no body.
 */
#include "engine/world/physics/PhysicsProperty.h"

#include "engine/core/Log.h"
#include "engine/scene/SceneObject.h"
#include "engine/world/Entity.h"
#include "engine/world/EntityModelPropertyFactory.h"
#include "engine/world/Level.h"
#include "engine/world/physics/PhysicsScene.h"

namespace Tamrin {

namespace {

using VT = EntityModelProperty::ValueType;

struct ValueInfo {
  const char* name;
  VT::Enum type;
};

// A row's position is the value's index, and the switches below repeat these numbers by hand.
// Index 13, for instance, is "Restitution" of type Float, so GetValueFloat and SetValueFloat
// handle case 13. Moving or inserting a row means renumbering the cases to match.
const ValueInfo kValues[EntityModelPhysicsProperty::kValueCount] = {
    {"Collision Enable", VT::Bool},   {"Trigger Enable", VT::Bool},
    {"Collision Group", VT::UInt},    {"Target Collision Group", VT::UInt},
    {"Mass", VT::Float},              {"Velocity", VT::Vec3F},
    {"AngularVelocity", VT::Vec3F},   {"Acceleration", VT::Vec3F},
    {"LinearDamping", VT::Float},     {"AngularDamping", VT::Float},
    {"CanSleep", VT::Bool},           {"SleepEpsilon", VT::Float},
    {"IsStatic", VT::Bool},           {"Restitution", VT::Float},
    {"Friction", VT::Float},          {"IsMainChar", VT::Bool},
};

bool InRange(int i) { return i >= 0 && i < EntityModelPhysicsProperty::kValueCount; }

}  // namespace

EntityModelPhysicsProperty::~EntityModelPhysicsProperty() {
  // A body outliving its property could never be removed again.
  RemoveBody();
}

EntityModelPhysicsProperty* EntityModelPhysicsProperty::Create(Level* level) {
  auto* property = new EntityModelPhysicsProperty;
  property->level = level;
  return property;
}

// An index outside the table gives the enum's zero value, so the name "Invalid" is the clearer
// sign of a bad index.
EntityModelProperty::ValueType::Enum EntityModelPhysicsProperty::GetPropertyType(int i) const {
  return InRange(i) ? kValues[i].type : ValueType::Enum(0);
}

std::string EntityModelPhysicsProperty::GetPropertyName(int i) const {
  return InRange(i) ? kValues[i].name : "Invalid";
}

// Values set before the entity had a scene node produced no body, so this is where they first take
// effect.
void EntityModelPhysicsProperty::OnEntityAdded() {
  RemoveBody();
  BuildBody();
}

// Null without a level, without the component, or when the component is of another class; both
// callers check for it.
PhysicsScene* EntityModelPhysicsProperty::GetScene() const {
  return level ? dynamic_cast<PhysicsScene*>(level->GetComponent(LevelComponent::Type::PhysicsScene)) : nullptr;
}

// Clearing the pointer makes a second call do nothing, which matters because setters call this and
// BuildBody then calls it again.
void EntityModelPhysicsProperty::RemoveBody() {
  if (!level || !m_pBody) return;
  if (PhysicsScene* scene = GetScene()) scene->RemoveBody(m_pBody);
  m_pBody = nullptr;
}

void EntityModelPhysicsProperty::BuildBody() {
  // One body per property, however often the scene graph re-attaches.
  RemoveBody();
  // The old body is already gone here, so switching collision off leaves the entity without one.
  if (!m_CollisionEnable || !level || !entity) return;
  PhysicsScene* scene = GetScene();
  TopSceneNode* node = entity->GetSceneNode();
  if (!scene || !node) return;
  // Every rebuild passes the initial velocities and acceleration, not those the previous body had
  // reached.
  m_pBody = scene->CreateBody(entity, node, int32_t(m_CollisionGroup),
                              m_TargetCollisionGroup, m_Mass, m_InitVelocity, m_InitAngularVelocity,
                              m_InitAcceleration, m_LinearDampingValue, m_AngularDampingValue, m_CanSleepValue,
                              m_SleepEpsilonValue, m_IsStaticValue, m_RestitutionValue, m_FrictionValue,
                              m_IsMainCharValue);
}

// The copy takes the settings but not m_pBody: a body belongs to one property, whose destructor
// removes it.
EntityModelProperty* EntityModelPhysicsProperty::Clone(Level* lvl, Entity* ent) const {
  auto* copy = new EntityModelPhysicsProperty;
  copy->level = lvl;
  copy->entity = ent;
  CopyTo(copy);
  return copy;
}

// The cast is unchecked, so the destination must be a physics property. A body it already has
// keeps its old settings until the next rebuild.
void EntityModelPhysicsProperty::CopyTo(EntityModelProperty* destination) const {
  auto* d = static_cast<EntityModelPhysicsProperty*>(destination);
  d->m_CollisionEnable = m_CollisionEnable;
  d->m_TriggerEnable = m_TriggerEnable;
  d->m_CollisionGroup = m_CollisionGroup;
  d->m_TargetCollisionGroup = m_TargetCollisionGroup;
  d->m_Mass = m_Mass;
  d->m_InitVelocity = m_InitVelocity;
  d->m_InitAngularVelocity = m_InitAngularVelocity;
  d->m_InitAcceleration = m_InitAcceleration;
  d->m_LinearDampingValue = m_LinearDampingValue;
  d->m_AngularDampingValue = m_AngularDampingValue;
  d->m_CanSleepValue = m_CanSleepValue;
  d->m_SleepEpsilonValue = m_SleepEpsilonValue;
  d->m_IsStaticValue = m_IsStaticValue;
  d->m_RestitutionValue = m_RestitutionValue;
  d->m_FrictionValue = m_FrictionValue;
  d->m_IsMainCharValue = m_IsMainCharValue;
  CopyMaskTo(d);
}

// False means the index is not a Bool value, and *v is then left unwritten. The other getters
// behave alike.
bool EntityModelPhysicsProperty::GetValueBool(int i, bool* v) const {
  switch (i) {
    case 0: *v = m_CollisionEnable; return true;
    case 1: *v = m_TriggerEnable; return true;
    case 10: *v = m_CanSleepValue; return true;
    case 12: *v = m_IsStaticValue; return true;
    case 15: *v = m_IsMainCharValue; return true;
    default: return false;
  }
}

// Cases that break go on to the rebuild; those that return skip it.
bool EntityModelPhysicsProperty::SetValueBool(int i, const bool* v) {
  switch (i) {
    case 0: m_CollisionEnable = *v; break;
    // BuildBody does not pass this flag to the scene, so a rebuild would change nothing.
    case 1: m_TriggerEnable = *v; return true;
    case 10: m_CanSleepValue = *v; break;
    case 12: m_IsStaticValue = *v; break;
    case 15: m_IsMainCharValue = *v; break;
    default: return false;
  }
  RemoveBody();
  BuildBody();
  return true;
}

bool EntityModelPhysicsProperty::GetValueUInt(int i, uint32_t* v) const {
  switch (i) {
    case 2: *v = m_CollisionGroup; return true;
    case 3: *v = m_TargetCollisionGroup; return true;
    default: return false;
  }
}

bool EntityModelPhysicsProperty::SetValueUInt(int i, const uint32_t* v) {
  if (i == 3) {
    // The mask reaches the body at its next rebuild.
    m_TargetCollisionGroup = *v;
    return true;
  }
  if (i != 2) return false;
  // TestPair checks bit (group & 31) of the other body's mask, so there a group of 33 would pass
  // for group 1. A refused value returns false, as a wrong index does, and leaves the body alone.
  if (*v > 31) {
    Log::Warning("[EntityModelPhysicsProperty::SetValueUInt] Collision group %u is outside 0 to 31: kept %u", *v,
                 m_CollisionGroup);
    return false;
  }
  m_CollisionGroup = *v;
  RemoveBody();
  BuildBody();
  return true;
}

bool EntityModelPhysicsProperty::GetValueFloat(int i, float* v) const {
  switch (i) {
    case 4: *v = m_Mass; return true;
    case 8: *v = m_LinearDampingValue; return true;
    case 9: *v = m_AngularDampingValue; return true;
    case 11: *v = m_SleepEpsilonValue; return true;
    case 13: *v = m_RestitutionValue; return true;
    case 14: *v = m_FrictionValue; return true;
    default: return false;
  }
}

// Values are stored without a range check, and each successful call rebuilds the body, even when
// the value is unchanged.
bool EntityModelPhysicsProperty::SetValueFloat(int i, const float* v) {
  switch (i) {
    case 4: m_Mass = *v; break;
    case 8: m_LinearDampingValue = *v; break;
    case 9: m_AngularDampingValue = *v; break;
    case 11: m_SleepEpsilonValue = *v; break;
    case 13: m_RestitutionValue = *v; break;
    case 14: m_FrictionValue = *v; break;
    default: return false;
  }
  RemoveBody();
  BuildBody();
  return true;
}

bool EntityModelPhysicsProperty::GetValueVec3F(int i, Vec3F* v) const {
  switch (i) {
    case 5: *v = m_InitVelocity; return true;
    case 6: *v = m_InitAngularVelocity; return true;
    case 7: *v = m_InitAcceleration; return true;
    default: return false;
  }
}

// These are starting values, so changing one replaces a moving body with a new one.
bool EntityModelPhysicsProperty::SetValueVec3F(int i, const Vec3F* v) {
  switch (i) {
    case 5: m_InitVelocity = *v; break;
    case 6: m_InitAngularVelocity = *v; break;
    case 7: m_InitAcceleration = *v; break;
    default: return false;
  }
  RemoveBody();
  BuildBody();
  return true;
}

// Null when the entity, its model or the property is missing. The cast relies on the Physics kind
// being created as this class, as the registration below does.
EntityModelPhysicsProperty* PhysicsPropertyOf(const Entity* entity) {
  EntityModel* model = entity ? entity->GetModel() : nullptr;
  return model ? static_cast<EntityModelPhysicsProperty*>(model->GetProperty(EntityModelProperty::Type::Physics))
               : nullptr;
}

void RegisterPhysicsPropertyKind() {
  // Unlike Create, this creator sets no level; level and entity must both be set before BuildBody
  // can make a body.
  RegisterEntityModelPropertyCreator(EntityModelProperty::Type::Physics,
                                     [] { return static_cast<EntityModelProperty*>(new EntityModelPhysicsProperty); });
}

}  // namespace Tamrin
