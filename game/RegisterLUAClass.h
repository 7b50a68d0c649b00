#pragma once

#include <map>
#include <string>

#include <lua.hpp>

#include "engine/core/MemObj.h"

namespace Tamrin {

// The native functions of one library while it is published: entered by name, then
// laid out as Lua's null-terminated registration array. The array points into the
// map's keys, so it lives no longer than the map.
class LUAClassFunctionArray : public MemObj {
 public:
  LUAClassFunctionArray() = default;
  ~LUAClassFunctionArray() override;
  LUAClassFunctionArray(const LUAClassFunctionArray&) = delete;
  LUAClassFunctionArray& operator=(const LUAClassFunctionArray&) = delete;

  // Entering a name again keeps the later function.
  void Add(const std::string& name, lua_CFunction function) { m_functions[name] = function; }
  // Entries in ascending byte order of their names, then {null, null}.
  void Build();

  const luaL_Reg* GetArray() const { return m_array; }
  size_t GetCount() const { return m_functions.size(); }

 private:
  std::map<std::string, lua_CFunction> m_functions;
  luaL_Reg* m_array = nullptr;
};

// The log line of a library that found no room on the Lua stack.
void ReportRegisterFailure(const char* libraryName);

// A library is a type with `static constexpr const char* kName` (its global table)
// and, unless its table stays empty, `static void Register(LUAClassFunctionArray&)`.
template <class Library>
void RegisterLUAClass(lua_State* L) {
  LUAClassFunctionArray functions;
  if constexpr (requires(LUAClassFunctionArray& f) { Library::Register(f); })
    Library::Register(functions);
  functions.Build();
  if (!lua_checkstack(L, 8)) {
    ReportRegisterFailure(Library::kName);
    return;
  }
  luaL_register(L, Library::kName, functions.GetArray());
  // The table is reachable as a global; keeping it on the stack would only pile up.
  lua_pop(L, 1);
}

// Publishes the nine lc libraries in their fixed order. Every owner calls this once
// for each new state.
void RegisterLUAClasses(lua_State* L);

}  // namespace Tamrin
