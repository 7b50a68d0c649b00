#pragma once

#include <string>

#include "game/ScriptMath.h"

struct lua_State;

namespace Tamrin {

// Every integer a script hands the engine goes through here: the nearest integer
// (halves to even), 0 for a value that is not a number, clamped to the int range.
// Lua's own lua_tointeger truncates, which would move -2.7 to -2.
int LuaToInt(lua_State* L, int index);
int NumberToInt(double value);

// Readers: fill the value from the argument at the index and return 1, the number of
// arguments consumed. A value that is not a table is logged and leaves the output as
// it was.
template <class T>
int GetArg(lua_State* L, int index, T& out);
template <>
int GetArg<Vec3F>(lua_State* L, int index, Vec3F& out);
template <>
int GetArg<Vec2I>(lua_State* L, int index, Vec2I& out);
template <>
int GetArg<Color3B>(lua_State* L, int index, Color3B& out);

// Reads argument 1 as text; anything that has no text form (nil, a missing argument,
// a table) gives the empty text.
template <class T>
int GetArg(lua_State* L, T& out);
template <>
int GetArg<std::string>(lua_State* L, std::string& out);

// Pushers: leave one new array table on the stack. The caller makes sure two stack
// slots are free.
template <class T>
void PushArg(lua_State* L, const T& value);
template <>
void PushArg<Vec2I>(lua_State* L, const Vec2I& value);
template <>
void PushArg<Vec3F>(lua_State* L, const Vec3F& value);
template <>
void PushArg<Color3B>(lua_State* L, const Color3B& value);

}  // namespace Tamrin
