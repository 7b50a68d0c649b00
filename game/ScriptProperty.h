#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "engine/world/EntityModelProperty.h"
#include "game/LUAManager.h"
#include "game/ScriptFunction.h"

namespace Tamrin {

class Message;

// Kind 7: gives an entity a Lua state of its own, running the named script with the
// lc libraries, while the entity is in its level. In a frozen level (the editor) the
// script's top level runs but no hook is called.
class EntityModelScriptProperty : public EntityModelProperty {
 public:
  using CustomDataPairs = std::vector<std::pair<std::string, std::string>>;

  EntityModelScriptProperty();
  // Leaves the post office if the entity was never removed.
  ~EntityModelScriptProperty() override;
  static EntityModelScriptProperty* Create(Level* level);

  Type::Enum GetType() const override { return Type::Script; }
  void OnEntityAdded() override;
  void OnEntityRemoved() override;
  void OnDetach() override;
  void Update() override;
  std::string GetTypeName() const override { return "Script"; }
  int GetPropertyCount() const override { return 2; }
  ValueType::Enum GetPropertyType(int) const override { return ValueType::String; }
  std::string GetPropertyName(int i) const override;
  bool IsStringMap(int i) const override { return i == 1; }
  EntityModelProperty* Clone(Level* level, Entity* entity) const override;
  void CopyTo(EntityModelProperty* destination) const override;
  bool GetValueString(int i, std::string* v) const override;
  // Stores the value and reports false, as the editor expects of this kind. The name
  // takes effect when the entity is next added.
  bool SetValueString(int i, const std::string* v) override;

  // The value of the first pair of that name; false when there is none.
  bool GetCustomData(const std::string& name, std::string& value) const;
  // Overwrites the first pair of that name or appends one, then rebuilds the text.
  void SetCustomData(const std::string& name, const std::string& value);
  const CustomDataPairs& GetCustomDataPairs() const { return m_pairs; }
  const std::string& GetCustomDataText() const { return m_customData; }
  const std::string& GetScriptName() const { return m_scriptName; }

  LUAManager& GetLuaManager() { return m_lua; }
  bool IsRunning() const { return m_registered; }

 private:
  enum Hook {
    kOnEntityAdded, kOnEntityUpdate, kOnEntityRemoved, kOnInputDeviceDown, kOnInputDeviceUp,
    kOnMouseMove, kOnLevelNotify, kOnTrigger, kOnAnimationBegin, kOnAnimationEnd, kHookCount
  };

  // A failed call leaves its error on the state's stack, where the report of the next
  // failing hook would list it again: each failure is reported once, by its own hook.
  template <class... Args>
  void Call(Hook hook, const Args&... args) {
    if (!m_lua.CallFunction(m_hooks[hook], args...)) DropStackValues();
  }
  void DropStackValues();
  void ParseCustomData();
  void Stop();
  // Neither without a level nor in a frozen one.
  bool HooksRun() const;
  bool OnLevelNotify(Message* message);
  bool OnInputDeviceDown(Message* message);
  bool OnInputDeviceUp(Message* message);
  bool OnMouseMove(Message* message);
  bool OnTriggerNotify(Message* message);
  bool OnAnimationNotify(Message* message);

  std::string m_scriptName;
  std::string m_customData;
  CustomDataPairs m_pairs;
  LUAManager m_lua;
  std::array<ScriptFunction, kHookCount> m_hooks;
  bool m_registered = false;
};

// Registers kind 7 with the property factory; run once at start-up.
void RegisterScriptPropertyKind();

}  // namespace Tamrin
