/*
 * Plays a named sequence on an entity's scene node and posts a message when it ends. The asset
 * location leads to a sequence manager that belongs to the asset, so Update checks the cached
 * pointer through LiveSequences before it looks up the sequence. Time is measured from startTime,
 * where 0 means not started; changing the asset or the name sets it back to 0. The finished flag
 * remembers the result of the last pass, so that one end gives one message.
 */
#include "engine/world/properties/AnimationProperty.h"

#include "engine/asset/Asset.h"
#include "engine/asset/AssetManager.h"
#include "engine/core/Log.h"
#include "engine/core/PostalService.h"
#include "engine/scene/AssetMsg.h"
#include "engine/scene/Animation.h"
#include "engine/scene/SceneObject.h"
#include "engine/world/Entity.h"
#include "engine/world/Level.h"

namespace Tamrin {

EntityModelAnimationProperty::EntityModelAnimationProperty() : animation(AssetLocation::MakeEmpty(0)) {}

EntityModelAnimationProperty* EntityModelAnimationProperty::Create(Level* level) {
  auto* property = new EntityModelAnimationProperty;
  property->level = level;
  return property;
}

EntityModelProperty::ValueType::Enum EntityModelAnimationProperty::GetPropertyType(int i) const {
  switch (i) {
    case 0: return ValueType::AnimationLocation;
    case 1: return ValueType::String;
    case 2: return ValueType::Float;
    default: return ValueType::Bool;
  }
}

std::string EntityModelAnimationProperty::GetPropertyName(int i) const {
  static const char* const kNames[] = {"Animation Asset", "Sequence Name", "Animation Speed", "Animation Loop"};
  return i >= 0 && i < 4 ? kNames[i] : "Invalid";
}

void EntityModelAnimationProperty::ResolveSequences() {
  m_sequences = nullptr;
  AssetManager* manager = FindAssetManager();
  bool stale = false;
  auto* asset = dynamic_cast<AssetAnimation*>(manager ? manager->FindAsset(animation, stale) : nullptr);
  if (!asset) return;
  // The asset was found under a location other than the stored one; storing its present location
  // lets the index check in LiveSequences succeed on later passes.
  if (stale) animation = asset->GetLocation();
  m_sequences = asset->GetAnimManager();
}

// The asset owns the sequences and may drop them at any time (removal, a package
// going, a reload, a replacement) before any message says so: the pointer is used
// only while the asset at our location still hands out this very manager. The
// address is compared, never followed.
AnimManager* EntityModelAnimationProperty::LiveSequences() {
  // A null pointer is not resolved again here, so a missing asset costs no search per frame.
  // Adding the entity, a modify message for the asset or setting the location tries again.
  if (!m_sequences) return nullptr;
  AssetManager* manager = FindAssetManager();
  AssetPackage* package = manager ? manager->GetPackage(animation.package) : nullptr;
  const AssetAnimation* asset = nullptr;
  if (package && animation.type < AssetType::kCount && animation.index >= 0) {
    const std::vector<AssetBase*>& group = package->groups[animation.type];
    // A slot can hold another asset after the group has changed, so the guid must match as well as
    // the index. A mismatch leaves asset null, and ResolveSequences then searches anew.
    if (size_t(animation.index) < group.size() && group[size_t(animation.index)]->GetLocation().guid == animation.guid)
      asset = dynamic_cast<const AssetAnimation*>(group[size_t(animation.index)]);
  }
  if (!asset || asset->GetAnimManager() != m_sequences) ResolveSequences();
  return m_sequences;
}

void EntityModelAnimationProperty::OnAssetRemoveNotify(const AssetMsg& message) {
  if (message.location.guid == animation.guid) m_sequences = nullptr;
}

void EntityModelAnimationProperty::OnAssetModifyNotify(const AssetMsg& message) {
  if (message.location.guid == animation.guid) ResolveSequences();
}

void EntityModelAnimationProperty::OnEntityAdded() {
  // A location set earlier may already have been resolved; only a failed or missing lookup is
  // repeated.
  if (!m_sequences) ResolveSequences();
}

void EntityModelAnimationProperty::Update() {
  if (!entity) return;
  Level* lvl = entity->GetLevel();
  if (!lvl || lvl->IsPaused() || sequenceName.empty()) return;
  AnimManager* sequences = LiveSequences();
  if (!sequences) return;
  if (!entity->GetModel()) {
    ReportAssert("pModel", __FILE__, __LINE__);
    return;
  }
  TopSceneNode* node = entity->GetSceneNode();
  if (!node) return;
  // The first pass that gets this far starts the clock, so it plays at elapsed 0. Started at level
  // time 12.5, a pass at 13.0 plays at 0.5 seconds.
  if (startTime == 0.0f) startTime = lvl->GetTotalTime();
  const float elapsed = lvl->GetTotalTime() - startTime;
  bool endedNow = false;
  if (TopAnimSequenceNode* sequence = sequences->FindSequence(sequenceName)) {
    sequence->Play(node, elapsed, loop, endedNow);
    node->Update();
  }
  // Only the change from not ended to ended posts. A sequence that stays at its end reports
  // endedNow on each pass, but finished is then already true. If the name is not found, endedNow
  // stays false and nothing is posted.
  if (!finished && endedNow) PostMsg(AnimationMsg::Create(entity->GetGuid(), sequenceName));
  finished = endedNow;
}

bool EntityModelAnimationProperty::GetValueAssetLocation(int i, AssetLocation* v) const {
  if (i == 0) *v = animation;
  return true;
}

bool EntityModelAnimationProperty::SetValueAssetLocation(int i, const AssetLocation* v) {
  if (i != 0) return true;
  animation = *v;
  // The new asset plays from its beginning, even if the sequence name stays the same.
  startTime = 0.0f;
  ResolveSequences();
  return true;
}

bool EntityModelAnimationProperty::GetValueString(int i, std::string* v) const {
  // Another index leaves *v untouched and still returns true; the other accessors of this property
  // do the same.
  if (i == 1) *v = sequenceName;
  return true;
}

bool EntityModelAnimationProperty::SetValueString(int i, const std::string* v) {
  if (i != 1) return true;
  sequenceName = *v;
  startTime = 0.0f;
  finished = false;  // so that the next end is announced
  return true;
}

bool EntityModelAnimationProperty::GetValueFloat(int i, float* v) const {
  if (i == 2) *v = speed;
  return true;
}

bool EntityModelAnimationProperty::SetValueFloat(int i, const float* v) {
  if (i == 2) speed = *v;
  return true;
}

bool EntityModelAnimationProperty::GetValueBool(int i, bool* v) const {
  if (i == 3) *v = loop;
  return true;
}

bool EntityModelAnimationProperty::SetValueBool(int i, const bool* v) {
  if (i == 3) loop = *v;
  return true;
}

EntityModelProperty* EntityModelAnimationProperty::Clone(Level* lvl, Entity* ent) const {
  auto* copy = new EntityModelAnimationProperty;
  copy->level = lvl;
  copy->entity = ent;
  CopyTo(copy);
  return copy;
}

void EntityModelAnimationProperty::CopyTo(EntityModelProperty* destination) const {
  auto* d = static_cast<EntityModelAnimationProperty*>(destination);
  d->animation = animation;
  d->speed = speed;
  d->loop = loop;
  // The clock, the finished flag and the manager pointer are not copied: a clone starts from its
  // own first pass and resolves the asset when its entity is added.
  d->sequenceName = sequenceName;
  CopyMaskTo(d);
}

}  // namespace Tamrin
