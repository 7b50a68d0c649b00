/*
 * Runs script files in one Lua state and does the work around each hook call. CallFunction
 * reserves stack room with PrepareCall, pushes the arguments, makes the call and passes the
 * outcome to FinishCall. A hook that fails is marked invalid and skipped from then on, until
 * someone sets it valid again. The helpers for hook calls use m_state without a check, so
 * CallFunction has to test it first.
 */
#include "game/LUAManager.h"

#include <cstdio>
#include <new>

#include "engine/core/Log.h"
#include "platform/os/Files.h"

namespace Tamrin {

namespace {

// Level and entity files name their scripts: only plain names of the script folder.
bool IsPlainScriptName(const std::string& name) {
  // A zero byte is refused because c_str() would end the name there and a different file would be
  // opened.
  return name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
         name.find("..") == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

void LUAManager::CreateState() {
  lua_State* L = luaL_newstate();
  if (!L) throw std::bad_alloc();
  // The state gets its owner before the libraries are opened, so it is closed even if that step
  // throws.
  auto state = std::make_unique<LUAState>(L);
  luaL_openlibs(L);
  m_state = std::move(state);
}

void LUAManager::DestroyState() { m_state.reset(); }

bool LUAManager::RunFile(const std::string& name) {
  if (!m_state) return true;
  if (!IsPlainScriptName(name)) {
    Log::Error("[LUAManager::RunFile] Refused script name [%s]", name.c_str());
    return false;
  }
  char path[1000];
  const int length = snprintf(path, sizeof(path), "..\\Data\\Script\\%s.lua", name.c_str());
  // snprintf returns the length it needed. The fixed text takes 19 characters, so a name of 980
  // just fits, and one of 981 would be cut short and is refused.
  if (length < 0 || size_t(length) >= sizeof(path)) {
    Log::Error("[LUAManager::RunFile] Refused script name [%s]", name.c_str());
    return false;
  }

  lua_State* L = m_state->Get();
  // Errors kept from earlier failures lie below this level and survive a successful run.
  const int base = lua_gettop(L);
  if (!lua_checkstack(L, 2)) {
    Log::Error("[LUAManager::RunFile] File:%s Msg : %s", path, "Lua stack is full");
    return false;
  }
  const std::string nativePath = Platform::NativePath(path);
  // Loading leaves either the chunk or an error value, and the call replaces the chunk with its
  // results or an error value. A failure therefore adds exactly one value.
  int result = luaL_loadfile(L, nativePath.c_str());
  if (result == LUA_OK) result = lua_pcall(L, 0, LUA_MULTRET, 0);
  if (result == LUA_OK) {
    // Nothing reads a chunk's results.
    lua_settop(L, base);
    return true;
  }
  if (const char* message = lua_tostring(L, -1))
    Log::Error("[LUAManager::RunFile] File:%s Msg : %s", path, message);
  else
    Log::Error("[LUAManager::RunFile] File:%s ", path);
  TrimKeptErrors();
  return false;
}

bool LUAManager::PrepareCall(ScriptFunction& hook, int argumentCount) {
  // The function, then every argument with room for building a vector table.
  if (lua_checkstack(m_state->Get(), 1 + argumentCount * kSlotsPerArgument)) return true;
  Log::Error("[LUA] Function:%s Msg : %s", hook.name.c_str(), "Lua stack is full");
  hook.valid = false;
  return false;
}

bool LUAManager::FinishCall(ScriptFunction& hook, int result) {
  if (result == LUA_OK) return true;
  TrimKeptErrors();
  // Other failures, such as running out of memory, disable the hook without a report.
  if (result == LUA_ERRRUN) ReportError(hook);
  hook.valid = false;
  return false;
}

void LUAManager::TrimKeptErrors() {
  lua_State* L = m_state->Get();
  while (lua_gettop(L) > kMaxKeptErrors) lua_remove(L, 1);
}

void LUAManager::ReportError(const ScriptFunction& hook) {
  if (!m_state) return;
  lua_State* L = m_state->Get();
  const int top = lua_gettop(L);
  for (int i = 1; i <= top; ++i) {
    const int type = lua_type(L, i);
    // The type is tested first because lua_tostring gives null for a table or nil, which must not
    // reach %s.
    if (type != LUA_TSTRING && type != LUA_TNUMBER) continue;
    Log::Error("[LUA] Function:%s Msg : %s", hook.name.c_str(), lua_tostring(L, i));
  }
}

}  // namespace Tamrin
