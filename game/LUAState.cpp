/*
 * Closes the owned Lua state on deletion, skipping a null one.
 */
#include "game/LUAState.h"

#include <lua.hpp>

namespace Tamrin {

LUAState::~LUAState() {
  if (m_state) lua_close(m_state);
}

}  // namespace Tamrin
