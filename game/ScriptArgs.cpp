/*
 * Converts between Lua values and the engine's vectors, colours, integers and strings. The table
 * readers check the type and the stack room before they touch the output, so a failed read is
 * logged and leaves the old value. They return 1 either way, so the result does not tell success
 * from failure.
 */
#include "game/ScriptArgs.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <lua.hpp>

#include "engine/core/Log.h"

namespace Tamrin {

namespace {

// Element k of the table at the index, as lua_tonumber reads it; the stack is left
// as it was.
lua_Number TableNumber(lua_State* L, int index, int k) {
  lua_pushinteger(L, k);
  lua_gettable(L, index);
  // A missing or non-numeric element reads as 0, so {1, 2} read as a Vec3F gives z = 0.
  const lua_Number n = lua_tonumber(L, -1);
  lua_pop(L, 1);
  return n;
}

// The readers push two values at most at a time.
bool RoomForElement(lua_State* L, const char* reader) {
  if (lua_checkstack(L, 2)) return true;
  Log::Error("[%s] Lua stack is full", reader);
  return false;
}

}  // namespace

int NumberToInt(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::nearbyint(value);
  if (rounded <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (rounded >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return int(rounded);
}

int LuaToInt(lua_State* L, int index) { return NumberToInt(lua_tonumber(L, index)); }

template <>
int GetArg<Vec3F>(lua_State* L, int index, Vec3F& out) {
  if (!lua_istable(L, index)) {
    Log::Error("[GetArg<Vec3F>] Must be a Table");
    return 1;
  }
  if (!RoomForElement(L, "GetArg<Vec3F>")) return 1;
  // TableNumber pushes the key before it reads the table, so a relative index of -1 would by then
  // name the key instead.
  index = lua_absindex(L, index);
  out.x = float(TableNumber(L, index, 1));
  out.y = float(TableNumber(L, index, 2));
  out.z = float(TableNumber(L, index, 3));
  return 1;
}

template <>
int GetArg<Vec2I>(lua_State* L, int index, Vec2I& out) {
  if (!lua_istable(L, index)) {
    Log::Error("[GetArg<Vec2I>] Must be a Table");
    return 1;
  }
  if (!RoomForElement(L, "GetArg<Vec2I>")) return 1;
  index = lua_absindex(L, index);
  out.x = NumberToInt(TableNumber(L, index, 1));
  out.y = NumberToInt(TableNumber(L, index, 2));
  return 1;
}

// Components wrap to their low eight bits and are not clamped: 256 becomes 0 and -1 becomes 255.
template <>
int GetArg<Color3B>(lua_State* L, int index, Color3B& out) {
  if (!lua_istable(L, index)) {
    Log::Error("[GetArg<Color3B>] Must be a Table");
    return 1;
  }
  if (!RoomForElement(L, "GetArg<Color3B>")) return 1;
  index = lua_absindex(L, index);
  // Scripts write colours as {r, g, b}; the bytes are stored blue first.
  for (int k = 1; k <= 3; ++k)
    SetColorByte(out, 3 - k, uint8_t(uint32_t(NumberToInt(TableNumber(L, index, k))) & 0xFFu));
  return 1;
}

// Reads stack slot 1. The explicit length keeps embedded zero bytes; a value that is neither
// string nor number gives an empty string.
template <>
int GetArg<std::string>(lua_State* L, std::string& out) {
  size_t length = 0;
  const char* text = lua_tolstring(L, 1, &length);
  if (text) out.assign(text, length);
  else out.clear();
  return 1;
}

namespace {

// Leaves the new table on top of the stack for the caller.
void PushNumbers(lua_State* L, const lua_Number* values, int count) {
  lua_createtable(L, count, 0);
  for (int k = 0; k < count; ++k) {
    lua_pushnumber(L, values[k]);
    // With the number on top, the table sits at -2; the call pops the number. Lua counts from 1,
    // hence k + 1.
    lua_rawseti(L, -2, k + 1);
  }
}

}  // namespace

template <>
void PushArg<Vec2I>(lua_State* L, const Vec2I& value) {
  const lua_Number values[] = {lua_Number(value.x), lua_Number(value.y)};
  PushNumbers(L, values, 2);
}

template <>
void PushArg<Vec3F>(lua_State* L, const Vec3F& value) {
  const lua_Number values[] = {lua_Number(value.x), lua_Number(value.y), lua_Number(value.z)};
  PushNumbers(L, values, 3);
}

template <>
void PushArg<Color3B>(lua_State* L, const Color3B& value) {
  // Undoes the reader's byte order: {10, 20, 30} is stored as bytes 30, 20, 10 and comes back as
  // {10, 20, 30}.
  const lua_Number values[] = {lua_Number(ColorByte(value, 2)), lua_Number(ColorByte(value, 1)),
                               lua_Number(ColorByte(value, 0))};
  PushNumbers(L, values, 3);
}

}  // namespace Tamrin
