/*
 * Holds the settings of an entity's particle effect and keeps a scene node for it in the level's
 * graphics scene. BuildParticleManager makes a holder node with the particle manager as its child;
 * it must run before Attach, which adds the holder to the scene and marks it with the entity.
 * Update then keeps the holder at the entity's transform. The settings are not pushed to the
 * manager: LookUpParticleSettings, installed as a callback, finds the property through the owning
 * entity and builds them on request.
 */
#include "engine/world/properties/ParticleProperty.h"

#include "engine/asset/Asset.h"
#include "engine/asset/AssetManager.h"
#include "engine/scene/GraphicsScene.h"
#include "engine/world/Entity.h"
#include "engine/world/EntityProperties.h"
#include "engine/world/Level.h"

namespace Tamrin {

namespace {

RefPtr<Texture> ResolveTexture(const AssetLocation& location) {
  AssetManager* manager = FindAssetManager();
  bool stale = false;
  auto* asset = dynamic_cast<AssetTexture*>(manager ? manager->FindAsset(location, stale) : nullptr);
  // A missing manager, an unknown location or an asset of another kind gives an empty reference,
  // so callers must expect settings without a texture.
  if (!asset) return {};
  return RefPtr<Texture>(asset->GetSourceTexture().Get());
}

bool LookUpParticleSettings(Entity* owner, ParticleEmitterSettings& settings) {
  EntityModel* model = owner ? owner->GetModel() : nullptr;
  auto* property = model ? dynamic_cast<EntityModelParticleProperty*>(
                               model->GetProperty(EntityModelProperty::Type::Particle))
                         : nullptr;
  // On false the caller's settings are left as they were.
  if (!property) return false;
  settings = property->GetEmitterSettings();
  return true;
}

}  // namespace

EntityModelParticleProperty::EntityModelParticleProperty()
    : texture(AssetLocation::MakeEmpty(0)), texture2(AssetLocation::MakeEmpty(0)) {}

EntityModelParticleProperty* EntityModelParticleProperty::Create(Level* level) {
  auto* property = new EntityModelParticleProperty;
  property->level = level;
  property->BuildParticleManager();
  return property;
}

EntityModelProperty::ValueType::Enum EntityModelParticleProperty::GetPropertyType(int i) const {
  switch (i) {
    // The enum's value itself travels through GetValueUInt and SetValueUInt, which therefore
    // accept index 0 as well as the two UInt indices.
    case 0: return ValueType::Enum_;
    case 3: case 12: return ValueType::TextureLocation;
    case 4: case 11: return ValueType::UInt;
    default: return ValueType::Float;
  }
}

std::string EntityModelParticleProperty::GetPropertyName(int i) const {
  static const char* const kNames[] = {
      "Particle Type", "Emit Delay", "Particle Duration", "Particle Texture", "Number of Emitters",
      "Emitter Speed", "Emitter Speed Var", "Emitter Start Time", "Emitter Start Time Var",
      "Emitter Duration", "Emitter Duration Var", "Number of Max Particles", "Particle Texture2 ",
      "Particle Scale", "Emitter Position Var"};
  return i >= 0 && i < 15 ? kNames[i] : "Invalid";
}

bool EntityModelParticleProperty::GetEnumNames(int i, std::vector<std::string>& names) const {
  if (i != 0) return false;
  names = {"Fire"};
  return true;
}

void EntityModelParticleProperty::BuildParticleManager() {
  m_holder = RefPtr<TopSceneNode>(new TopSceneNode);
  m_manager = RefPtr<ParticleManager>(new ParticleManager);
  m_holder->AddChild(RefPtr<SceneObject>(m_manager.Get()));
  m_holder->Update();
}

bool EntityModelParticleProperty::OnPostLoad() {
  // The constructor builds no nodes, so a property that did not come from Create or Clone gets
  // them here; without a holder Attach does nothing.
  BuildParticleManager();
  return true;
}

void EntityModelParticleProperty::Attach() {
  // The m_attached test keeps the holder from entering the scene twice, since OnEntityAdded calls
  // Attach as well.
  if (m_attached || !level || !m_holder) return;
  GraphicsScene* scene = FindGraphicsScene(level);
  if (!scene) return;
  scene->AddSceneObject(RefPtr<SceneObject>(m_holder.Get()), false);
  ApplyEntityTransform(*this, m_holder.Get());
  m_holder->ownerEntity = entity;
  m_attached = true;
}

void EntityModelParticleProperty::Detach() {
  if (!m_attached || !level || !m_holder) return;
  if (GraphicsScene* scene = FindGraphicsScene(level)) scene->RemoveSceneObject(m_holder.Get());
  // The holder goes even if the scene no longer exists. Attaching again then needs a new
  // BuildParticleManager, because Attach returns early without a holder.
  m_holder.Reset();
  m_attached = false;
}

void EntityModelParticleProperty::OnEntityAdded() {
  Attach();
  // Attach returns before placing the holder if it is already attached, so the transform is
  // applied again for that case.
  ApplyEntityTransform(*this, m_holder.Get());
}

void EntityModelParticleProperty::Update() { ApplyEntityTransform(*this, m_holder.Get()); }

bool EntityModelParticleProperty::GetValueUInt(int i, uint32_t* v) const {
  switch (i) {
    case 0: *v = particleType; return true;
    case 4: *v = emitterCount; return true;
    case 11: *v = maxParticles; return true;
    default: return false;
  }
}

bool EntityModelParticleProperty::SetValueUInt(int i, const uint32_t* v) {
  switch (i) {
    case 0: particleType = *v; return true;
    case 4: emitterCount = *v; return true;
    case 11: maxParticles = *v; return true;
    default: return false;
  }
}

// The one table from index to float field, shared by getter and setter so that they cannot
// disagree. Indices of other kinds, such as 3 for a texture, give null and make both return false.
float* EntityModelParticleProperty::FloatSlot(int i) {
  switch (i) {
    case 1: return &emitDelay;
    case 2: return &duration;
    case 5: return &emitterSpeed;
    case 6: return &emitterSpeedVar;
    case 7: return &emitterStartTime;
    case 8: return &emitterStartTimeVar;
    case 9: return &emitterDuration;
    case 10: return &emitterDurationVar;
    case 13: return &scale;
    case 14: return &emitterPositionVar;
    default: return nullptr;
  }
}

bool EntityModelParticleProperty::GetValueFloat(int i, float* v) const {
  // The cast only lets the const getter share FloatSlot; the field is read, not written.
  const float* slot = const_cast<EntityModelParticleProperty*>(this)->FloatSlot(i);
  if (!slot) return false;
  *v = *slot;
  return true;
}

bool EntityModelParticleProperty::SetValueFloat(int i, const float* v) {
  float* slot = FloatSlot(i);
  if (!slot) return false;
  *slot = *v;
  return true;
}

bool EntityModelParticleProperty::GetValueAssetLocation(int i, AssetLocation* v) const {
  if (i == 3) *v = texture;
  else if (i == 12) *v = texture2;
  else return false;
  return true;
}

bool EntityModelParticleProperty::SetValueAssetLocation(int i, const AssetLocation* v) {
  if (i == 3) texture = *v;
  else if (i == 12) texture2 = *v;
  else return false;
  return true;
}

// Built afresh on each call, so an edited value or a replaced texture asset shows up at the next
// request. The textures are looked up each time too, which makes the call more costly than a plain
// copy.
ParticleEmitterSettings EntityModelParticleProperty::GetEmitterSettings() const {
  ParticleEmitterSettings s;
  s.emitterCount = emitterCount;
  s.maxParticles = maxParticles;
  s.emitDelay = emitDelay;
  s.duration = duration;
  s.scale = scale;
  s.emitterSpeed = emitterSpeed;
  s.emitterSpeedVar = emitterSpeedVar;
  s.emitterStartTime = emitterStartTime;
  s.emitterStartTimeVar = emitterStartTimeVar;
  s.emitterDuration = emitterDuration;
  s.positionVar = emitterPositionVar;
  s.texture = ResolveTexture(texture);
  s.texture2 = ResolveTexture(texture2);
  return s;
}

EntityModelProperty* EntityModelParticleProperty::Clone(Level* lvl, Entity* ent) const {
  auto* copy = new EntityModelParticleProperty;
  copy->level = lvl;
  copy->entity = ent;
  CopyTo(copy);
  // The clone gets a holder and manager of its own, because a node shared with the source would be
  // moved by both entities. It is not in the scene until it is attached.
  copy->BuildParticleManager();
  return copy;
}

void EntityModelParticleProperty::CopyTo(EntityModelProperty* destination) const {
  auto* d = static_cast<EntityModelParticleProperty*>(destination);
  // Values are copied by property index, so a new field reaches clones only if it has an index
  // below GetPropertyCount. The destination must be a particle property, as the cast does not
  // check it.
  for (int i = 0; i < GetPropertyCount(); ++i) d->CopyValueFrom(*this, i);
  CopyMaskTo(d);
}

// Must run before particle code asks for settings, since this is what connects that code to the
// property.
void InstallParticleSettingsLookup() { SetParticleSettingsLookup(LookUpParticleSettings); }

}  // namespace Tamrin
