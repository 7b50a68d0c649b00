#pragma once

// What the lc libraries read from scripts and hand back to them. Arguments are read
// by position and never raise a script error: a value of the wrong kind reads as the
// function's default.

#include <source_location>
#include <string>

#include "engine/core/Vec.h"

struct lua_State;

namespace Tamrin {
struct Ray;
}

namespace Tamrin {

class Entity;
class EntityManager;
class EntityModelProperty;
class Level;
class PhysicsScene;

namespace lc {

// Scripts hold entities and levels as light userdata of their address. These return
// the object only while the level service still holds it (an entity: in the entity
// manager of one of its levels), so a value kept past the object's removal, or a
// value of any other kind, never reaches freed memory. Such a value is logged as a
// warning naming the library and the calling function, and null is returned.
Entity* ReadEntity(lua_State* L, int index, const char* library);
Level* ReadLevel(lua_State* L, int index, const char* library);

// Light userdata of the address, or nil for null.
void PushObject(lua_State* L, void* object);

// A number (or a string that reads as one) as a 32-bit float; anything else is 0.
float ReadFloat(lua_State* L, int index);
// The nearest integer; 0 for a value that is not a number.
int ReadInt(lua_State* L, int index);
// False only for nil, false and a missing argument.
bool ReadBool(lua_State* L, int index);
// Argument 1 as GetArg<std::string> reads it: names and keys always come first.
std::string ReadName(lua_State* L);
// The text of a string or a number; anything else is the empty text.
std::string ReadText(lua_State* L, int index);
// A {x, y, z} table; a value that is not a table is logged by the reader and reads as
// the fallback.
Vec3F ReadVec3F(lua_State* L, int index, const Vec3F& fallback = Vec3F());
Vec2I ReadVec2I(lua_State* L, int index);

void PushVec3F(lua_State* L, const Vec3F& value);

// The assertion line of a missing engine object, with the library as its source.
void ReportMissing(const char* expression, const char* library,
                   std::source_location where = std::source_location::current());

// The level's entity manager; reports "pEntityManager" when the level has none.
EntityManager* EntityManagerOf(Level* level, const char* library);
// The level's physics scene; reports "pPhysicsScene" when it has none.
PhysicsScene* PhysicsSceneOf(Level* level, const char* library);
// The ray through a window position of the game window's view (the canvas window
// "PlayRenderingCanvas"), as the pick functions cast it. False, after reporting
// "pService", "pCanvas", "pVP" or "pSceneCam" with the library's source, without the
// rendering-canvas service, the game window, its viewport or the view's camera; false
// also while the view has no pixels.
bool GamePickingRay(const Vec2I& position, const char* library, Ray& ray);
// The entity's level; reports "pLevel" when it has none.
Level* LevelOf(Entity* entity, const char* library);

// The property of that kind of the entity's model, or null.
EntityModelProperty* PropertyOf(Entity* entity, unsigned kind);
template <class Property>
Property* PropertyOf(Entity* entity, unsigned kind) {
  return static_cast<Property*>(PropertyOf(entity, kind));
}

// The name of the entity-model asset the entity was made from; false when the asset
// is not found (then the entity has no model name).
bool ModelName(const Entity& entity, std::string& name);

// Marks the entity for deletion and asks its manager to delete it, unless it is
// marked already.
void RequestRemoval(Entity* entity, const char* library);

}  // namespace lc
}  // namespace Tamrin
