#pragma once

#include <memory>
#include <string>

#include <lua.hpp>

#include "engine/core/MemObj.h"
#include "game/LUAState.h"
#include "game/ScriptArgs.h"
#include "game/ScriptFunction.h"
#include "game/ScriptMath.h"

namespace Tamrin {

// The engine's layer over one Lua state: run a file of the script folder, call the
// script's hooks. Until CreateState both do nothing and succeed.
//
// Between calls the state's stack holds only the error values of the latest
// failures (at most kMaxKeptErrors, oldest first), so that a report also shows what
// failed before it; everything else a call or a file leaves is popped.
class LUAManager : public MemObj {
 public:
  static constexpr int kMaxKeptErrors = 8;

  LUAManager() = default;
  ~LUAManager() override = default;
  LUAManager(const LUAManager&) = delete;
  LUAManager& operator=(const LUAManager&) = delete;

  // A new state with the standard libraries; the old one, if any, is closed after.
  void CreateState();
  void DestroyState();
  lua_State* GetLuaState() const { return m_state ? m_state->Get() : nullptr; }

  // Runs "..\Data\Script\<name>.lua". A name that could leave the script folder is
  // refused.
  bool RunFile(const std::string& name);

  template <class... Args>
  bool CallFunction(ScriptFunction& hook, const Args&... args);

  void ReportError(const ScriptFunction& hook);

 private:
  // Everything pushed for one argument: a vector needs its table and one element.
  static constexpr int kSlotsPerArgument = 2;

  static void PushValue(lua_State* L, int value) { lua_pushnumber(L, lua_Number(value)); }
  static void PushValue(lua_State* L, float value) { lua_pushnumber(L, lua_Number(value)); }
  static void PushValue(lua_State* L, bool value) { lua_pushboolean(L, value ? 1 : 0); }
  static void PushValue(lua_State* L, const std::string& value) {
    lua_pushlstring(L, value.data(), value.size());
  }
  static void PushValue(lua_State* L, const Vec2I& value) { PushArg<Vec2I>(L, value); }
  static void PushValue(lua_State* L, const Vec3F& value) { PushArg<Vec3F>(L, value); }
  static void PushValue(lua_State* L, const char*) = delete;
  template <class T>
  static void PushValue(lua_State* L, T* pointer) {
    if (pointer) lua_pushlightuserdata(L, const_cast<void*>(static_cast<const void*>(pointer)));
    else lua_pushnil(L);
  }

  bool PrepareCall(ScriptFunction& hook, int argumentCount);
  bool FinishCall(ScriptFunction& hook, int result);
  void TrimKeptErrors();

  std::unique_ptr<LUAState> m_state;
};

template <class... Args>
bool LUAManager::CallFunction(ScriptFunction& hook, const Args&... args) {
  if (!m_state || !hook.valid) return true;
  if (!PrepareCall(hook, int(sizeof...(Args)))) return false;
  lua_State* L = m_state->Get();
  lua_getglobal(L, hook.name.c_str());
  (PushValue(L, args), ...);
  return FinishCall(hook, lua_pcall(L, int(sizeof...(Args)), 0, 0));
}

}  // namespace Tamrin
