/*
 * Native side of a script table of small helpers: log lines, arithmetic on vectors passed as Lua
 * tables, mouse cursor control and requests to a web view. A function reads its arguments by stack
 * position, falls back to zeros or empty text for unusable values, and returns the number of
 * results it left on the stack. The cursor calls go straight to the platform layer, while the web
 * view calls post messages and give the script no result. Nothing is kept between calls, so the
 * functions can be called in any order.
 */
#include "game/lc/lcBasic.h"

#include <cmath>
#include <string>

#include <lua.hpp>

#include "engine/core/Log.h"
#include "engine/core/PostalService.h"
#include "game/LevelHandles.h"
#include "game/RegisterLUAClass.h"
#include "game/ScriptArgs.h"
#include "game/UIMessages.h"
#include "platform/os/Cursor.h"

namespace Tamrin {

namespace {

// The text form of the argument: strings and numbers have one, nothing else does.
std::string TextAt(lua_State* L, int index) {
  // The type is tested first, so other kinds give empty text. The length from Lua is kept because
  // a Lua string may contain zero bytes.
  const int type = lua_type(L, index);
  if (type != LUA_TSTRING && type != LUA_TNUMBER) return std::string();
  size_t length = 0;
  const char* text = lua_tolstring(L, index, &length);
  return text ? std::string(text, length) : std::string();
}

// Text that reads as a number counts too, so "12" gives 12; anything else gives 0.
float NumberAt(lua_State* L, int index) { return float(lua_tonumber(L, index)); }

Vec3F Vec3At(lua_State* L, int index) {
  Vec3F v(0.0f, 0.0f, 0.0f);
  GetArg<Vec3F>(L, index, v);
  return v;
}

Vec2I Vec2At(lua_State* L, int index) {
  Vec2I v(0, 0);
  GetArg<Vec2I>(L, index, v);
  return v;
}

// A pushed vector needs its table and one element on the stack.
int PushVec3(lua_State* L, const Vec3F& v) {
  // Without stack room nothing is pushed and the result count is 0, which the script sees as nil.
  if (!lua_checkstack(L, 2)) return 0;
  PushArg<Vec3F>(L, v);
  return 1;
}

int PushNumber(lua_State* L, float value) {
  if (!lua_checkstack(L, 1)) return 0;
  lua_pushnumber(L, lua_Number(value));
  return 1;
}

// The log function is a template argument, so each instantiation is a plain function that Lua can
// call without extra state.
template <void (*Write)(const char*, ...)>
int LogLine(lua_State* L) {
  std::string text;
  GetArg<std::string>(L, text);
  // The script's text goes in as an argument, not as the format, so a percent sign in it is
  // printed literally.
  Write("[LUA]%s", text.c_str());
  return 0;
}

int PlotVar(lua_State* L) {
  // Read as the other functions read; nothing is plotted.
  (void)TextAt(L, 1);
  (void)NumberAt(L, 2);
  (void)LuaToInt(L, 3);
  (void)LuaToInt(L, 4);
  (void)LuaToInt(L, 5);
  return 0;
}

float Length(const Vec3F& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

int Vec3Normalize(lua_State* L) {
  Vec3F v = Vec3At(L, 1);
  const float length = Length(v);
  // Vectors shorter than 0.00001 come back unchanged instead of being divided by nearly zero. For
  // example (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8).
  if (!(length < 0.00001f)) v = Vec3F(v.x / length, v.y / length, v.z / length);
  return PushVec3(L, v);
}

int Vec3Length(lua_State* L) { return PushNumber(L, Length(Vec3At(L, 1))); }

int Vec3Product(lua_State* L) {
  const Vec3F v = Vec3At(L, 1);
  const float s = NumberAt(L, 2);
  return PushVec3(L, Vec3F(v.x * s, v.y * s, v.z * s));
}

int Vec3Dot(lua_State* L) {
  const Vec3F a = Vec3At(L, 1);
  const Vec3F b = Vec3At(L, 2);
  return PushNumber(L, a.x * b.x + a.y * b.y + a.z * b.z);
}

int Vec3Substract(lua_State* L) {
  const Vec3F a = Vec3At(L, 1);
  const Vec3F b = Vec3At(L, 2);
  return PushVec3(L, Vec3F(a.x - b.x, a.y - b.y, a.z - b.z));
}

int Vec3Add(lua_State* L) {
  const Vec3F a = Vec3At(L, 1);
  const Vec3F b = Vec3At(L, 2);
  return PushVec3(L, Vec3F(a.x + b.x, a.y + b.y, a.z + b.z));
}

int SetMousePos(lua_State* L) {
  const Vec2I p = Vec2At(L, 1);
  Platform::SetCursorPos(p.x, p.y);
  return 0;
}

int ShowMouseCursor(lua_State* L) {
  // Lua truth applies: the number 0 shows the cursor, while nil, false or no argument hides it.
  Platform::ShowCursor(lua_toboolean(L, 1) != 0);
  return 0;
}

int CreateWebView(lua_State* L) {
  const Vec2I size = Vec2At(L, 1);
  const Vec2I position = Vec2At(L, 2);
  // Size comes before position, both here and in the script's argument order.
  PostMsg(OpenWebViewRequest::Create(size.x, size.y, position.x, position.y, TextAt(L, 3)));
  return 0;
}

int UpdateURL(lua_State* L) {
  std::string url;
  GetArg<std::string>(L, url);
  PostMsg(UpdateURLRequest::Create(url));
  return 0;
}

int CallJSFunction(lua_State* L) {
  // Only a pointer the engine handed out can name a level; the handle is checked
  // against the held levels, so any other value names none.
  const int type = lua_type(L, 1);
  const void* pointer = type == LUA_TLIGHTUSERDATA || type == LUA_TUSERDATA ? lua_touserdata(L, 1) : nullptr;
  // The request is posted even when the handle names no level.
  PostMsg(CallJSFunctionRequest::Create(LevelHandleOf(pointer), TextAt(L, 2)));
  return 0;
}

}  // namespace

// These strings are the names scripts call, so they must stay exactly as spelled, "vec3_substract"
// included.
void lcBasic::Register(LUAClassFunctionArray& functions) {
  functions.Add("log_error", LogLine<Log::Error>);
  functions.Add("log_info", LogLine<Log::Info>);
  functions.Add("log_warning", LogLine<Log::Warning>);
  functions.Add("plot_var", PlotVar);
  functions.Add("vec3_normalize", Vec3Normalize);
  functions.Add("vec3_length", Vec3Length);
  functions.Add("vec3_product", Vec3Product);
  functions.Add("vec3_dot", Vec3Dot);
  functions.Add("vec3_substract", Vec3Substract);
  functions.Add("vec3_add", Vec3Add);
  functions.Add("set_mousepos", SetMousePos);
  functions.Add("show_mousecursor", ShowMouseCursor);
  functions.Add("create_web_view", CreateWebView);
  functions.Add("update_url", UpdateURL);
  functions.Add("call_js_function", CallJSFunction);
}

}  // namespace Tamrin
