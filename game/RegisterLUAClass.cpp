/*
 * Lays out native functions in the array form luaL_register takes and publishes the lc libraries
 * through it. RegisterLUAClass fills the map, then calls Build, then registers, all within the
 * array's lifetime.
 */
#include "game/RegisterLUAClass.h"

#include <new>

#include "engine/core/Log.h"
#include "game/lc/lcEntity.h"
#include "game/lc/lcHidingSpot.h"
#include "game/lc/lcLevel.h"
#include "game/lc/lcNavigationMesh.h"
#include "game/lc/lcSound.h"
#include "game/lc/lcTeleportManager.h"
#include "game/lc/lcBasic.h"
#include "game/lcCamera.h"
#include "game/lc/lcPlayViewport.h"

namespace Tamrin {

LUAClassFunctionArray::~LUAClassFunctionArray() {
  delete[] m_array;
  m_array = nullptr;
}

void LUAClassFunctionArray::Build() {
  delete[] m_array;
  m_array = nullptr;
  // The trailing () zeroes the entries, so the extra one is the terminator: two functions take
  // three entries.
  m_array = new luaL_Reg[m_functions.size() + 1]();
  size_t i = 0;
  // Must bind by reference: c_str() of a copied key would dangle after its iteration.
  for (const auto& [name, function] : m_functions) {
    m_array[i].name = name.c_str();
    m_array[i].func = function;
    ++i;
  }
}

void ReportRegisterFailure(const char* libraryName) {
  Log::Error("[RegisterLUAClass] No room on the Lua stack for %s", libraryName);
}

void RegisterLUAClasses(lua_State* L) {
  RegisterLUAClass<lcBasic>(L);
  RegisterLUAClass<lcPlayViewport>(L);
  RegisterLUAClass<lcEntity>(L);
  RegisterLUAClass<lcNavigationMesh>(L);
  RegisterLUAClass<lcHidingSpot>(L);
  RegisterLUAClass<lcLevel>(L);
  RegisterLUAClass<lcSound>(L);
  RegisterLUAClass<lcTeleportManager>(L);
  RegisterLUAClass<lcCamera>(L);
}

}  // namespace Tamrin
