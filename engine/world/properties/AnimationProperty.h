#pragma once

#include <string>

#include "engine/core/Guid.h"
#include "engine/core/Message.h"
#include "engine/world/EntityModelProperty.h"

namespace Tamrin {

class AnimManager;

// Message 31: a sequence of an entity's animation property ended (or, with the
// flag 0, began).
class AnimationMsg : public Message {
 public:
  AnimationMsg(const Guid& entity, std::string sequence)
      : Message(MessageType::AnimationNotify), entityGuid(entity), sequenceName(std::move(sequence)) {}
  static RefPtr<AnimationMsg> Create(const Guid& entity, const std::string& sequence) {
    return RefPtr<AnimationMsg>(new AnimationMsg(entity, sequence));
  }

  Guid entityGuid;
  std::string sequenceName;
  bool ended = true;
};

// Kind 12: plays one named sequence of an animation asset on the entity's
// scene-graph node, from the level's clock, and announces its end once.
class EntityModelAnimationProperty : public EntityModelProperty {
 public:
  EntityModelAnimationProperty();
  static EntityModelAnimationProperty* Create(Level* level);

  Type::Enum GetType() const override { return Type::Animation; }
  void OnEntityAdded() override;
  void Update() override;
  void OnAssetModifyNotify(const AssetMsg& message) override;
  void OnAssetRemoveNotify(const AssetMsg& message) override;
  std::string GetTypeName() const override { return "Animation"; }
  int GetPropertyCount() const override { return 4; }
  ValueType::Enum GetPropertyType(int i) const override;
  std::string GetPropertyName(int i) const override;
  EntityModelProperty* Clone(Level* level, Entity* entity) const override;
  void CopyTo(EntityModelProperty* destination) const override;
  bool GetValueAssetLocation(int i, AssetLocation* v) const override;
  bool SetValueAssetLocation(int i, const AssetLocation* v) override;
  bool GetValueString(int i, std::string* v) const override;
  bool SetValueString(int i, const std::string* v) override;
  bool GetValueFloat(int i, float* v) const override;
  bool SetValueFloat(int i, const float* v) override;
  bool GetValueBool(int i, bool* v) const override;
  bool SetValueBool(int i, const bool* v) override;

  AnimManager* GetSequences() const { return m_sequences; }

  AssetLocation animation;
  std::string sequenceName;
  float startTime = 0.0f;  // level time; 0 until the first pass plays
  float speed = 1.0f;      // kept and saved; playback runs at level time
  bool loop = false;
  bool finished = true;

 private:
  void ResolveSequences();
  AnimManager* LiveSequences();

  AnimManager* m_sequences = nullptr;  // the asset's, not owned; checked before each use
};

}  // namespace Tamrin
