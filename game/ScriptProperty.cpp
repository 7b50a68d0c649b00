/*
 * Runs a Lua script for an entity and turns engine messages into calls to the script's global
 * functions. Adding the entity joins the post office, builds a Lua state and runs the file; from
 * then on updates and messages reach the script through Call, until removal leaves the post
 * office, calls the last hook and destroys the state. The message handlers check the message's
 * type and HooksRun before they call. Custom data is held both as text and as parsed pairs, and
 * every change made here brings the two back in step.
 */
#include "game/ScriptProperty.h"

#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/world/Entity.h"
#include "engine/world/EntityModelPropertyFactory.h"
#include "engine/world/GameRuntimeHooks.h"
#include "engine/world/Level.h"
#include "engine/world/properties/AnimationProperty.h"
#include "game/InputMsg.h"
#include "game/RegisterLUAClass.h"

namespace Tamrin {

namespace {

using Prop = EntityModelScriptProperty;

// The messages a running script hears, in the order its handlers join.
constexpr int32_t kHeardTypes[] = {MessageType::LevelNotify,    MessageType::InputDeviceDown,
                                   MessageType::InputDeviceUp,  MessageType::MouseMove,
                                   MessageType::TriggerNotify,  MessageType::AnimationNotify};

using TriggerMsg = SimpleMsg3<Guid, Guid, Vec3F>;
using LevelNotifyMsg = SimpleMsg1<std::string>;

// Both stay false when there is no multiplayer game state, so the script still gets two valid
// booleans.
struct SessionFlags {
  bool multiplayer = false;
  bool host = false;
};

SessionFlags Session() {
  SessionFlags flags;
  if (MultiplayerGameState* info = FindMultiplayerGameState()) {
    flags.multiplayer = info->IsMultiplayerActive();
    flags.host = info->IsHost();
  }
  return flags;
}

}  // namespace

// Call picks a hook by its enum value, so these names must stand in the order of the Hook enum:
// kOnMouseMove is 5 and finds the sixth name, "OnMouseMove".
EntityModelScriptProperty::EntityModelScriptProperty()
    : m_hooks{ScriptFunction("OnEntityAdded"),     ScriptFunction("OnEntityUpdate"),
              ScriptFunction("OnEntityRemoved"),   ScriptFunction("OnInputDeviceDown"),
              ScriptFunction("OnInputDeviceUp"),   ScriptFunction("OnMouseMove"),
              ScriptFunction("OnLevelNotify"),     ScriptFunction("OnTrigger"),
              ScriptFunction("OnAnimationBegin"),  ScriptFunction("OnAnimationEnd")} {}

EntityModelScriptProperty::~EntityModelScriptProperty() { Stop(); }

EntityModelScriptProperty* EntityModelScriptProperty::Create(Level* lvl) {
  auto* property = new EntityModelScriptProperty;
  property->level = lvl;
  return property;
}

std::string EntityModelScriptProperty::GetPropertyName(int i) const {
  if (i == 0) return "Script Name";
  if (i == 1) return "Script Custom Data";
  return "Invalid";
}

bool EntityModelScriptProperty::HooksRun() const { return level && !level->IsFrozen(); }

// The order matters: the libraries must be registered before the file runs, and the file must run
// before the first hook, since running it is what defines the functions.
void EntityModelScriptProperty::OnEntityAdded() {
  if (!level) return;
  // An entity added twice without a removal would otherwise have its handlers registered twice and
  // hear each message double.
  Stop();
  if (PostalService* postal = GetService<PostalService>()) {
    postal->AddHandler<Prop, &Prop::OnLevelNotify>(MessageType::LevelNotify, this);
    postal->AddHandler<Prop, &Prop::OnInputDeviceDown>(MessageType::InputDeviceDown, this);
    postal->AddHandler<Prop, &Prop::OnInputDeviceUp>(MessageType::InputDeviceUp, this);
    postal->AddHandler<Prop, &Prop::OnMouseMove>(MessageType::MouseMove, this);
    postal->AddHandler<Prop, &Prop::OnTriggerNotify>(MessageType::TriggerNotify, this);
    postal->AddHandler<Prop, &Prop::OnAnimationNotify>(MessageType::AnimationNotify, this);
  }
  // Set even if no postal service was found, because Stop does nothing until this is true and it
  // also has to destroy the Lua state created below.
  m_registered = true;
  // Every start is a fresh state, with every hook on again.
  m_lua.CreateState();
  for (ScriptFunction& hook : m_hooks) hook.valid = true;
  RegisterLUAClasses(m_lua.GetLuaState());
  m_lua.RunFile(m_scriptName);
  DropStackValues();  // what the file returned, or its error, reported already
  if (HooksRun()) Call(kOnEntityAdded, level->GetTotalTime(), level->GetFrameTime(), entity);
}

void EntityModelScriptProperty::Update() {
  if (HooksRun()) Call(kOnEntityUpdate, level->GetTotalTime(), level->GetFrameTime(), entity);
}

// The types removed come from kHeardTypes, so a type joined in OnEntityAdded must be listed there
// too, or the post office would keep a handler for this object after it is gone.
void EntityModelScriptProperty::OnEntityRemoved() {
  if (!level) return;
  if (PostalService* postal = GetService<PostalService>())
    for (int32_t type : kHeardTypes) postal->RemoveHandler(type, this);
  // From here on Stop returns at once, so the state lives until the hook below has returned, and a
  // later detach or destruction does not repeat the clean-up.
  m_registered = false;
  if (HooksRun()) Call(kOnEntityRemoved, level->GetTotalTime(), level->GetFrameTime(), entity);
  m_lua.DestroyState();
}

void EntityModelScriptProperty::OnDetach() { Stop(); }

// Setting the top to 0 empties the whole stack, so this must not run while a caller still needs
// values on it.
void EntityModelScriptProperty::DropStackValues() {
  if (lua_State* L = m_lua.GetLuaState()) lua_settop(L, 0);
}

// The quiet way out, for a restart, a detach or destruction: the script does not hear
// OnEntityRemoved. Calling it again, or before any start, changes nothing.
void EntityModelScriptProperty::Stop() {
  if (!m_registered) return;
  if (PostalService* postal = GetService<PostalService>())
    for (int32_t type : kHeardTypes) postal->RemoveHandler(type, this);
  m_registered = false;
  m_lua.DestroyState();
}

bool EntityModelScriptProperty::OnLevelNotify(Message* message) {
  auto* notice = dynamic_cast<LevelNotifyMsg*>(message);
  if (notice && HooksRun()) Call(kOnLevelNotify, notice->GetValue(), entity);
  return false;
}

bool EntityModelScriptProperty::OnInputDeviceDown(Message* message) {
  auto* input = dynamic_cast<InputMsg*>(message);
  if (!input || !HooksRun()) return false;
  // Read anew for each input, so the script sees the session as it is now and not as it was when
  // the script started.
  const SessionFlags session = Session();
  Call(kOnInputDeviceDown, int(input->GetDevice()), int(input->GetCode()), Vec2I(input->GetX(), input->GetY()),
       entity, session.multiplayer, session.host);
  return false;
}

bool EntityModelScriptProperty::OnInputDeviceUp(Message* message) {
  auto* input = dynamic_cast<InputMsg*>(message);
  if (!input || !HooksRun()) return false;
  const SessionFlags session = Session();
  Call(kOnInputDeviceUp, int(input->GetDevice()), int(input->GetCode()), entity, session.multiplayer,
       session.host);
  return false;
}

bool EntityModelScriptProperty::OnMouseMove(Message* message) {
  auto* input = dynamic_cast<InputMsg*>(message);
  if (input && HooksRun())
    Call(kOnMouseMove, Vec2I(input->GetX(), input->GetY()), entity);
  return false;
}

// Calls the hook only if this entity is one of the two in the message. The script gets both
// entities in the message's order, so its own may be the first or the second; the last argument
// tells it which one is its own.
bool EntityModelScriptProperty::OnTriggerNotify(Message* message) {
  auto* trigger = dynamic_cast<TriggerMsg*>(message);
  if (!trigger || !HooksRun() || !entity) return false;
  const Guid& mine = entity->GetGuid();
  if (trigger->GetValue1() != mine && trigger->GetValue2() != mine) return false;
  auto* entities = dynamic_cast<EntityManager*>(level->GetComponent(LevelComponent::Type::EntityManager));
  Entity* first = entities ? entities->FindEntityByGuid(trigger->GetValue1()) : nullptr;
  Entity* second = entities ? entities->FindEntityByGuid(trigger->GetValue2()) : nullptr;
  // Either entity may already have left the level by the time the notice arrives; the script is
  // then not called, rather than handed a missing entity.
  if (!first || !second) return false;
  Call(kOnTrigger, first, trigger->GetValue3(), level->GetTotalTime(), second, entity);
  return false;
}

bool EntityModelScriptProperty::OnAnimationNotify(Message* message) {
  // Every script of a running level hears every notice, whichever entity it is for.
  auto* notice = dynamic_cast<AnimationMsg*>(message);
  if (!notice || !HooksRun()) return false;
  Call(notice->ended ? kOnAnimationEnd : kOnAnimationBegin, notice->sequenceName);
  return false;
}

// Splits text of the form "a=1;b=2;" into pairs. In that text the first '=' is at 1 and the ';' at
// 3, giving a and 1; the search goes on from 4 and gives b and 2; from 8 no '=' is left and the
// loop ends. Empty text gives no pairs, and duplicate names are all kept, in order.
void EntityModelScriptProperty::ParseCustomData() {
  m_pairs.clear();
  size_t start = 0;
  size_t equals = m_customData.find('=');
  while (equals != std::string::npos) {
    // The search starts after the '=', so a value may itself contain one: "a=b=c;" gives the name
    // a and the value b=c.
    const size_t end = m_customData.find(';', equals + 1);
    std::string name = m_customData.substr(start, equals - start);
    std::string value = m_customData.substr(equals + 1, end == std::string::npos ? std::string::npos : end - equals - 1);
    m_pairs.emplace_back(std::move(name), std::move(value));
    // The last pair needs no closing ';': its value runs to the end of the text.
    if (end == std::string::npos) break;
    start = end + 1;
    equals = m_customData.find('=', start);
  }
}

// Leaves the value as it was when the name is not found.
bool EntityModelScriptProperty::GetCustomData(const std::string& name, std::string& value) const {
  for (const auto& pair : m_pairs)
    if (pair.first == name) {
      value = pair.second;
      return true;
    }
  return false;
}

void EntityModelScriptProperty::SetCustomData(const std::string& name, const std::string& value) {
  bool found = false;
  for (auto& pair : m_pairs)
    if (pair.first == name) {
      pair.second = value;
      found = true;
      break;
    }
  if (!found) m_pairs.emplace_back(name, value);
  // Each pair is written with a closing ';', the form ParseCustomData reads: a=1 with b=2 added
  // becomes "a=1;b=2;".
  m_customData.clear();
  for (const auto& pair : m_pairs) m_customData += pair.first + "=" + pair.second + ";";
}

bool EntityModelScriptProperty::GetValueString(int i, std::string* v) const {
  if (i == 0) *v = m_scriptName;
  else if (i == 1) *v = m_customData;
  else return false;
  return true;
}

bool EntityModelScriptProperty::SetValueString(int i, const std::string* v) {
  if (i == 0) {
    m_scriptName = *v;
  } else if (i == 1) {
    m_customData = *v;
    // Without this, GetCustomData would go on answering from the previous text.
    ParseCustomData();
  }
  return false;
}

// The copy gets the texts but not the running script: it has its own Lua manager and starts only
// when its entity is added.
EntityModelProperty* EntityModelScriptProperty::Clone(Level* lvl, Entity* ent) const {
  auto* copy = new EntityModelScriptProperty;
  copy->level = lvl;
  copy->entity = ent;
  CopyTo(copy);
  return copy;
}

// The destination must be a script property, as the cast is not checked. Its pairs are parsed
// again from the copied text, replacing the ones it had.
void EntityModelScriptProperty::CopyTo(EntityModelProperty* destination) const {
  auto* d = static_cast<EntityModelScriptProperty*>(destination);
  d->m_scriptName = m_scriptName;
  d->m_customData = m_customData;
  d->ParseCustomData();
  CopyMaskTo(d);
}

// The creator sets no level or entity. OnEntityAdded does nothing without a level, so one has to
// be assigned before the script can start.
void RegisterScriptPropertyKind() {
  RegisterEntityModelPropertyCreator(EntityModelProperty::Type::Script,
                                     [] { return static_cast<EntityModelProperty*>(new EntityModelScriptProperty); });
}

}  // namespace Tamrin
