// lcEntity: finding, creating, naming and removing entities, notices to the level,
// the scene-graph asset and emittance, and any named value of any property.

#include "game/lc/lcEntity.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <lua.hpp>

#include "engine/asset/Asset.h"
#include "engine/asset/AssetManager.h"
#include "engine/core/Geometry.h"
#include "engine/core/PostalService.h"
#include "engine/world/Entity.h"
#include "engine/world/EntityProperties.h"
#include "engine/world/Level.h"
#include "engine/world/navigation/NavigationProperties.h"
#include "game/RegisterLUAClass.h"
#include "game/ScriptArgs.h"
#include "game/ScriptProperty.h"
#include "game/lc/ScriptObjects.h"
#include "game/lc/lcEntityParts.h"

namespace Tamrin {

namespace {

using namespace lc;
using PropertyType = EntityModelProperty::Type;

// Supplies this library's name, so the warning about a value that is not a live entity says where
// it came from.
Entity* Read(lua_State* L, int index) { return ReadEntity(L, index, kEntityLibrary); }

// Goes from the entity to its level and on to that level's manager. A null entity returns null
// quietly, because Read has already warned about it. An entity without a level gives two reports,
// "pLevel" and then "pEntityManager".
EntityManager* ManagerOf(Entity* entity) {
  return entity ? EntityManagerOf(LevelOf(entity, kEntityLibrary), kEntityLibrary) : nullptr;
}

// Pushes two results in either case, a boolean and then the entity or nil, so scripts can unpack
// both without checking the count.
int PushFoundEntity(lua_State* L, Entity* entity) {
  lua_pushboolean(L, entity ? 1 : 0);
  PushObject(L, entity);
  return 2;
}

// An entity whose model asset cannot be found matches no name at all, not even an empty one.
bool HasModelName(const Entity& entity, const std::string& name) {
  std::string modelName;
  return ModelName(entity, modelName) && modelName == name;
}

int BroadcastMsg(lua_State* L) {
  // The notice goes to the whole level whatever entity sends it.
  PostMsg(SimpleMsg1<std::string>::Create(MessageType::LevelNotify, ReadName(L)));
  return 0;
}

// The entity in argument 2 is not the one searched for; it selects the level whose manager does
// the search.
int FindEntity(lua_State* L) {
  const std::string name = ReadName(L);
  EntityManager* manager = ManagerOf(Read(L, 2));
  return PushFoundEntity(L, manager ? manager->FindEntityByName(name) : nullptr);
}

// Arguments are model, translation, scale, rotation and then an entity that selects the level to
// create in. When that entity is not live or has no manager, nothing is created and the script
// gets false and nil.
int CreateEntity(lua_State* L) {
  const std::string model = ReadName(L);
  const Vec3F translation = ReadVec3F(L, 2);
  const Vec3F scale = ReadVec3F(L, 3);
  const Vec3F rotation = ReadVec3F(L, 4);
  EntityManager* manager = ManagerOf(Read(L, 5));
  return PushFoundEntity(L, manager ? manager->CreateEntity(model, translation, scale, rotation) : nullptr);
}

// The entity is marked and a request is posted; it is not destroyed here. Calling again on a
// marked entity does nothing.
int RemoveEntity(lua_State* L) {
  RequestRemoval(Read(L, 1), kEntityLibrary);
  return 0;
}

int RemoveEntityByModel(lua_State* L) {
  const std::string name = ReadName(L);
  Entity* caller = Read(L, 2);
  EntityManager* manager = ManagerOf(caller);
  if (!manager) return 0;
  // A non-null manager proves that the caller and its level both exist, since ManagerOf went
  // through them, so neither is tested again.
  const Guid& level = caller->GetLevel()->GetGuid();
  // Pending deletion is neither tested nor set: a second call asks again.
  for (size_t i = 0; i < manager->GetEntityCount(); ++i) {
    // The caller is not exempt: if its own model has the given name, a request is posted for it as
    // well.
    const Entity& entity = *manager->GetEntity(i);
    if (HasModelName(entity, name))
      PostMsg(EntityMsg::Create(MessageType::DeleteEntityRequest, entity.GetGuid(), level));
  }
  return 0;
}

// The nearest entity of the level under the window position whose model is (or is
// not) the named one.
int Pick(lua_State* L, Entity* (EntityManager::*pick)(const Ray&, const std::string&) const) {
  // Both pick functions share this body and differ just in the manager method passed in. Arguments
  // are the model name, the window position and an entity that selects the level.
  const std::string model = ReadName(L);
  const Vec2I position = ReadVec2I(L, 2);
  EntityManager* manager = ManagerOf(Read(L, 3));
  Ray ray;
  // The order of the condition matters: the ray is built after a manager is known to exist, and it
  // is used for picking after GamePickingRay has filled it. If either step fails the answer is
  // false and nil.
  return PushFoundEntity(L, manager && GamePickingRay(position, kEntityLibrary, ray) ? (manager->*pick)(ray, model)
                                                                                     : nullptr);
}

int PickEntity(lua_State* L) { return Pick(L, &EntityManager::PickEntityByModel); }

int PickEntityExclude(lua_State* L) { return Pick(L, &EntityManager::PickEntityExcludingModel); }

int GetModelName(lua_State* L) {
  Entity* entity = Read(L, 1);
  std::string name;
  // The result of ModelName is ignored on purpose of the return value: a failed lookup leaves the
  // name empty, and the script still receives a string.
  if (entity) ModelName(*entity, name);
  lua_pushlstring(L, name.data(), name.size());
  return 1;
}

int GetName(lua_State* L) {
  Entity* entity = Read(L, 1);
  // An entity that is not live gives an empty string rather than nil, so the script can use the
  // result as text directly.
  const std::string name = entity ? entity->GetName() : std::string();
  lua_pushlstring(L, name.data(), name.size());
  return 1;
}

int SetName(lua_State* L) {
  const std::string name = ReadName(L);
  // The new name comes first and the entity second. No check is made here for another entity that
  // already has the name.
  if (Entity* entity = Read(L, 2)) entity->SetName(name);
  return 0;
}

// Returns the level as light userdata, or nil when the entity is not live or has no level; the
// latter is also reported.
int GetLevel(lua_State* L) {
  Entity* entity = Read(L, 1);
  PushObject(L, entity ? LevelOf(entity, kEntityLibrary) : nullptr);
  return 1;
}

// Walks the level's whole entity list and looks up the model asset of each one, so the cost grows
// with the size of the level. Entities already marked for deletion still count while the manager
// lists them. Without a manager the count is 0.
int CountEntity(lua_State* L) {
  const std::string name = ReadName(L);
  EntityManager* manager = ManagerOf(Read(L, 2));
  int count = 0;
  if (manager)
    for (size_t i = 0; i < manager->GetEntityCount(); ++i)
      if (HasModelName(*manager->GetEntity(i), name)) ++count;
  lua_pushnumber(L, count);
  return 1;
}

int SetSceneGraph(lua_State* L) {
  const std::string name = ReadName(L);
  // The property is looked up before the asset, so a value that is not a live entity is warned
  // about even when the asset name is unknown too.
  auto* sceneGraph = PropertyOf<EntityModelSceneGraphProperty>(Read(L, 2), PropertyType::SceneGraph);
  AssetManager* assets = FindAssetManager();
  if (!assets) ReportMissing("pAssetService", kEntityLibrary);
  AssetBase* asset = assets ? assets->FindAssetByName(AssetType::SceneGraph, name) : nullptr;
  // Found means the entity now shows that asset.
  if (!asset || !sceneGraph) {
    lua_pushboolean(L, 0);
    return 1;
  }
  // The name serves just to find the asset; what the property receives is the asset's location, as
  // its value number 0.
  const AssetLocation location = asset->GetLocation();
  sceneGraph->SetValueAssetLocation(0, &location);
  lua_pushboolean(L, 1);
  return 1;
}

int SetEmittance(lua_State* L) {
  const Vec3F color = ReadVec3F(L, 1);
  const float intensity = ReadFloat(L, 2);
  Entity* entity = Read(L, 3);
  // The property is fetched purely as a test: entities without a scene graph are skipped quietly.
  // PropertyOf accepts null, so an entity that is not live also stops here.
  if (PropertyOf(entity, PropertyType::SceneGraph)) SetMaterialEmittance(entity, color, intensity);
  return 0;
}

// Calls Update on the property with the given display name. A live entity without a model is
// reported, but an unknown property name is ignored without a message.
int UpdateProperty(lua_State* L) {
  const std::string name = ReadName(L);
  Entity* entity = Read(L, 2);
  EntityModel* model = entity ? entity->GetModel() : nullptr;
  if (entity && !model) ReportMissing("pModel", kEntityLibrary);
  if (EntityModelProperty* property = model ? model->FindPropertyByName(name) : nullptr) property->Update();
  return 0;
}

// ---- Paths on the navigation mesh.

EntityModelNavMeshProperty* NavMeshOf(Entity* entity) {
  // PropertyOf casts without checking, so the template type and the kind passed to it must belong
  // together. This variant stays quiet when the property is absent.
  return PropertyOf<EntityModelNavMeshProperty>(entity, PropertyType::NavigationMesh);
}

// As the entity layer names itself in these reports.
EntityModelNavMeshProperty* WalkingNavMeshOf(Entity* entity) {
  // Reports a missing property for live entities alone, because Read has already logged the
  // others.
  EntityModelNavMeshProperty* property = NavMeshOf(entity);
  if (entity && !property) ReportMissing("pNavMeshProperty", "Entity");
  return property;
}

// False covers three cases: the entity is not live, it has no navigation property, or SetPath
// refused the goal. Of these, this function itself logs just the first.
int SetPath(lua_State* L) {
  const Vec3F goal = ReadVec3F(L, 1);
  EntityModelNavMeshProperty* property = NavMeshOf(Read(L, 2));
  lua_pushboolean(L, property && property->SetPath(goal) ? 1 : 0);
  return 1;
}

int SetNextPathIndex(lua_State* L) {
  EntityModelNavMeshProperty* property = NavMeshOf(Read(L, 1));
  bool more = false;
  // The index moves before the comparison, and it moves even when the answer is false. With three
  // points, calls starting from index 0 give 1 and true, 2 and true, then 3 and false, which
  // leaves the index one past the last point.
  if (property) more = ++property->pathIndex < property->path.size();
  lua_pushboolean(L, more ? 1 : 0);
  return 1;
}

// Past the end of the path the last point; without a path where the entity stands.
int GetCurrentPathPosition(lua_State* L) {
  Entity* entity = Read(L, 1);
  const EntityModelNavMeshProperty* property = WalkingNavMeshOf(entity);
  // The empty test must come before size() - 1, which would wrap around to a huge unsigned value
  // for an empty path. With three points and index 3, min(3, 2) selects point 2, the last one. If
  // there is neither a path nor a transform, the default vector is pushed.
  Vec3F point;
  if (property && !property->path.empty())
    point = property->path[std::min<size_t>(property->pathIndex, property->path.size() - 1)];
  else if (auto* transform = PropertyOf<EntityModelTransformProperty>(entity, PropertyType::Transform))
    point = transform->translation;
  PushVec3F(L, point);
  return 1;
}

// The distance comes first and the entity second. Unlike set_path, a live entity without the
// navigation property is reported here.
int MoveAlongPath(lua_State* L) {
  const float distance = ReadFloat(L, 1);
  EntityModelNavMeshProperty* property = WalkingNavMeshOf(Read(L, 2));
  lua_pushboolean(L, property && property->MoveAlongPath(distance) ? 1 : 0);
  return 1;
}

// ---- Text data kept in the entity's script property.

EntityModelScriptProperty* ScriptOf(Entity* entity) {
  return PropertyOf<EntityModelScriptProperty>(entity, PropertyType::Script);
}

// Arguments 1 and the entity at `entityIndex`: the stored text, "" when absent.
bool ReadCustomData(lua_State* L, int entityIndex, std::string& value) {
  // The key is argument 1. The result is false both for an absent key and for an entity without a
  // script property, so callers cannot tell the two apart.
  const std::string key = ReadName(L);
  EntityModelScriptProperty* script = ScriptOf(Read(L, entityIndex));
  return script && script->GetCustomData(key, value);
}

// Pushes the value, then whether the key was there.
template <class Push>
int PushCustomData(lua_State* L, Push push) {
  // The push callback runs whether or not the key exists, because the script expects two results.
  // An absent key is converted from empty text, so the number variants push 0 with false.
  std::string text;
  const bool found = ReadCustomData(L, 2, text);
  push(found ? text : std::string());
  lua_pushboolean(L, found ? 1 : 0);
  return 2;
}

int GetScriptCustomDataStr(lua_State* L) {
  return PushCustomData(L, [L](const std::string& text) { lua_pushlstring(L, text.data(), text.size()); });
}

int GetScriptCustomDataInt(lua_State* L) {
  // atoi reads leading digits and ignores the rest: stored "12.7" gives 12. Text such as "abc"
  // gives 0, yet found is still true, since that flag tells of the key and not of the conversion.
  return PushCustomData(L, [L](const std::string& text) { lua_pushnumber(L, std::atoi(text.c_str())); });
}

int GetScriptCustomDataFloat(lua_State* L) {
  // Parsed as a double and narrowed to float. As with the integer variant, text that is not a
  // number reads as 0 while found stays true.
  return PushCustomData(L, [L](const std::string& text) { lua_pushnumber(L, float(std::atof(text.c_str()))); });
}

// The callers convert argument 2 to text, so one store serves all three types. The entity is
// argument 3 here, but argument 2 in the getters, which take no value.
void StoreCustomData(lua_State* L, const std::string& value) {
  const std::string key = ReadName(L);
  if (EntityModelScriptProperty* script = ScriptOf(Read(L, 3))) script->SetCustomData(key, value);
}

int SetScriptCustomDataStr(lua_State* L) {
  StoreCustomData(L, ReadText(L, 2));
  return 0;
}

int SetScriptCustomDataInt(lua_State* L) {
  // ReadInt rounds to the nearest integer, so 2.6 is stored as "3".
  StoreCustomData(L, std::to_string(ReadInt(L, 2)));
  return 0;
}

int SetScriptCustomDataFloat(lua_State* L) {
  // The longest finite float needs a sign, 39 digits, a point, six decimals and the terminator, 48
  // characters in all, so 64 are enough. Six decimals also limit precision: 0.0000001 is stored as
  // "0.000000".
  char text[64];
  std::snprintf(text, sizeof(text), "%f", double(ReadFloat(L, 2)));
  StoreCustomData(L, text);
  return 0;
}

// ---- Property values by property and value name.

// The model's property of that display name, or null.
EntityModelProperty* NamedProperty(Entity* entity, const std::string& name) {
  // Null has three causes: the entity is not live, which Read has logged; it has no model, which
  // is reported here; or no property has that name, which passes without a message.
  EntityModel* model = entity ? entity->GetModel() : nullptr;
  if (entity && !model) ReportMissing("pModel", kEntityLibrary);
  return model ? model->FindPropertyByName(name) : nullptr;
}

// Arguments 1 and 2, and the entity at `entityIndex`.
struct ValueTarget {
  // May be null; SetNamedValues and GetNamedValue test it, so the script functions pass a target
  // on unchecked.
  EntityModelProperty* property;
  std::string valueName;
};

// The entity's position is a parameter because setters have the value at 3 and the entity at 4,
// while getters have the entity at 3.
ValueTarget ReadTarget(lua_State* L, int entityIndex) {
  const std::string propertyName = ReadName(L);
  const std::string valueName = ReadText(L, 2);
  return {NamedProperty(Read(L, entityIndex), propertyName), valueName};
}

// Every value of that name gets the value; its declared type is not consulted.
template <class T>
void SetNamedValues(const ValueTarget& target, const T& value, bool (EntityModelProperty::*setter)(int, const T*)) {
  // The loop does not stop at a match, so values sharing a name are all written. The setter's
  // result is dropped and the script functions return nothing, so a script is not told whether
  // anything changed.
  if (!target.property) return;
  for (int i = 0, n = target.property->GetPropertyCount(); i < n; ++i)
    if (target.property->GetPropertyName(i) == target.valueName) (target.property->*setter)(i, &value);
}

// The first value of that name. Found means the name matched: a value of another
// type reads as the default the getter leaves in place.
template <class T>
bool GetNamedValue(const ValueTarget& target, T& value, bool (EntityModelProperty::*getter)(int, T*) const) {
  // Stops at the first match, unlike the setting loop: if two values share a name, a set writes
  // both and a get reads the one with the lower index.
  if (!target.property) return false;
  for (int i = 0, n = target.property->GetPropertyCount(); i < n; ++i)
    if (target.property->GetPropertyName(i) == target.valueName) {
      (target.property->*getter)(i, &value);
      return true;
    }
  return false;
}

// Scripts write unsigned values as plain numbers; a negative one wraps as a 32-bit
// integer would.
uint32_t ReadUInt(lua_State* L, int index) {
  // The range test comes before the cast because converting an out-of-range double to uint32_t is
  // undefined in C++. 4294967296 is 2 to the power 32, one past the largest value. For example 7
  // passes straight through, while -1 takes the second path and becomes 4294967295. NaN fails both
  // comparisons and takes that path too.
  const double n = std::nearbyint(lua_tonumber(L, index));
  if (n >= 0.0 && n < 4294967296.0) return uint32_t(n);
  return uint32_t(NumberToInt(n));
}

// Scripts exchange colors as Color3B while properties take Color3, so the color functions convert
// on the way in and on the way out.
Color3 ToColor3(const Color3B& c) { return {ColorByte(c, 0), ColorByte(c, 1), ColorByte(c, 2)}; }

// The reverse of ToColor3. Channel k must map to the same index in both, or a color read and
// written back would change.
Color3B ToColor3B(const Color3& c) {
  Color3B out;
  for (int k = 0; k < 3; ++k) SetColorByte(out, k, c[size_t(k)]);
  return out;
}

// The setters share this pattern: the value is argument 3, the property and value names are
// arguments 1 and 2, and the entity is argument 4. The member function chosen fixes the type
// written.
int SetPropertyValueString(lua_State* L) {
  const std::string value = ReadText(L, 3);
  SetNamedValues(ReadTarget(L, 4), value, &EntityModelProperty::SetValueString);
  return 0;
}

int SetPropertyValueUInt(lua_State* L) {
  // ReadUInt is used rather than ReadInt so that values from 2147483648 up to 4294967295 keep
  // their bits.
  const uint32_t value = ReadUInt(L, 3);
  SetNamedValues(ReadTarget(L, 4), value, &EntityModelProperty::SetValueUInt);
  return 0;
}

int SetPropertyValueFloat(lua_State* L) {
  const float value = ReadFloat(L, 3);
  SetNamedValues(ReadTarget(L, 4), value, &EntityModelProperty::SetValueFloat);
  return 0;
}

int SetPropertyValueVec3F(lua_State* L) {
  const Vec3F value = ReadVec3F(L, 3);
  SetNamedValues(ReadTarget(L, 4), value, &EntityModelProperty::SetValueVec3F);
  return 0;
}

int SetPropertyValueVec2I(lua_State* L) {
  const Vec2I value = ReadVec2I(L, 3);
  SetNamedValues(ReadTarget(L, 4), value, &EntityModelProperty::SetValueVec2I);
  return 0;
}

int SetPropertyValueColor(lua_State* L) {
  Color3B value;
  GetArg<Color3B>(L, 3, value);
  // ToColor3 returns a temporary whose address SetNamedValues hands to the setter; it lives until
  // this call ends.
  SetNamedValues(ReadTarget(L, 4), ToColor3(value), &EntityModelProperty::SetValueColor);
  return 0;
}

int SetPropertyValueBool(lua_State* L) {
  // Lua truth applies, so the number 0 sets true, and a missing third argument sets false.
  const bool value = ReadBool(L, 3);
  SetNamedValues(ReadTarget(L, 4), value, &EntityModelProperty::SetValueBool);
  return 0;
}

// Pushes (found, value); `value` comes in as the default.
template <class T, class Push>
int GetPropertyValue(lua_State* L, T value, bool (EntityModelProperty::*getter)(int, T*) const, Push push) {
  // The value is pushed even when nothing was found, so the script gets the default after false.
  // The order is found and then value, the opposite of the custom data getters.
  const bool found = GetNamedValue(ReadTarget(L, 3), value, getter);
  lua_pushboolean(L, found ? 1 : 0);
  push(L, value);
  return 2;
}

int GetPropertyValueString(lua_State* L) {
  return GetPropertyValue(L, std::string(), &EntityModelProperty::GetValueString,
                          [](lua_State* S, const std::string& v) { lua_pushlstring(S, v.data(), v.size()); });
}

// Values above 2147483647 reach the script as negative numbers: 4294967295 is pushed as -1.
// Passing that -1 to set_property_value_uint restores the same bits through ReadUInt.
int GetPropertyValueUInt(lua_State* L) {
  // Pushed as a signed 32-bit integer, as scripts have always read it.
  return GetPropertyValue(L, uint32_t(0), &EntityModelProperty::GetValueUInt,
                          [](lua_State* S, uint32_t v) { lua_pushnumber(S, lua_Number(int32_t(v))); });
}

int GetPropertyValueFloat(lua_State* L) {
  return GetPropertyValue(L, 0.0f, &EntityModelProperty::GetValueFloat,
                          [](lua_State* S, float v) { lua_pushnumber(S, v); });
}

int GetPropertyValueVec3F(lua_State* L) {
  // PushVec3F already takes the state and a value, so it fits as the push step without a lambda.
  return GetPropertyValue(L, Vec3F(), &EntityModelProperty::GetValueVec3F, PushVec3F);
}

int GetPropertyValueVec2I(lua_State* L) {
  return GetPropertyValue(L, Vec2I(), &EntityModelProperty::GetValueVec2I, PushArg<Vec2I>);
}

int GetPropertyValueColor(lua_State* L) {
  // The value is read as Color3, the type the getter fills, and converted just before it is
  // pushed.
  return GetPropertyValue(L, Color3{}, &EntityModelProperty::GetValueColor,
                          [](lua_State* S, const Color3& v) { PushArg<Color3B>(S, ToColor3B(v)); });
}

}  // namespace

// The transform and physics functions are added by their own helpers into the same array, so all
// names in the three groups share one table and should stay distinct. The strings are what scripts
// call, so changing one breaks its callers.
void lcEntity::Register(LUAClassFunctionArray& functions) {
  RegisterEntityTransforms(functions);
  RegisterEntityPhysics(functions);
  functions.Add("broadcast_msg", BroadcastMsg);
  functions.Add("find_entity", FindEntity);
  functions.Add("create_entity", CreateEntity);
  functions.Add("remove_entity", RemoveEntity);
  functions.Add("remove_entity_by_model", RemoveEntityByModel);
  functions.Add("set_path", SetPath);
  functions.Add("set_next_path_index", SetNextPathIndex);
  functions.Add("get_current_path_position", GetCurrentPathPosition);
  functions.Add("move_along_path", MoveAlongPath);
  functions.Add("pick_entity", PickEntity);
  functions.Add("pick_entity_exclude", PickEntityExclude);
  functions.Add("get_model_name", GetModelName);
  functions.Add("get_name", GetName);
  functions.Add("set_name", SetName);
  functions.Add("get_level", GetLevel);
  functions.Add("count_entity", CountEntity);
  functions.Add("set_scene_graph", SetSceneGraph);
  functions.Add("set_emittance", SetEmittance);
  functions.Add("get_script_custom_data_str", GetScriptCustomDataStr);
  functions.Add("get_script_custom_data_int", GetScriptCustomDataInt);
  functions.Add("get_script_custom_data_float", GetScriptCustomDataFloat);
  functions.Add("set_script_custom_data_str", SetScriptCustomDataStr);
  functions.Add("set_script_custom_data_int", SetScriptCustomDataInt);
  functions.Add("set_script_custom_data_float", SetScriptCustomDataFloat);
  functions.Add("set_property_value_string", SetPropertyValueString);
  functions.Add("set_property_value_uint", SetPropertyValueUInt);
  functions.Add("set_property_value_float", SetPropertyValueFloat);
  functions.Add("set_property_value_vec3f", SetPropertyValueVec3F);
  functions.Add("set_property_value_vec2i", SetPropertyValueVec2I);
  functions.Add("set_property_value_color", SetPropertyValueColor);
  functions.Add("set_property_value_bool", SetPropertyValueBool);
  functions.Add("get_property_value_string", GetPropertyValueString);
  functions.Add("get_property_value_uint", GetPropertyValueUInt);
  functions.Add("get_property_value_float", GetPropertyValueFloat);
  functions.Add("get_property_value_vec3f", GetPropertyValueVec3F);
  functions.Add("get_property_value_vec2i", GetPropertyValueVec2I);
  functions.Add("get_property_value_color", GetPropertyValueColor);
  functions.Add("update_property", UpdateProperty);
}

}  // namespace Tamrin
