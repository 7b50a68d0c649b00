#pragma once

#include "engine/core/MemObj.h"

struct lua_State;

namespace Tamrin {

// Owns one Lua state and closes it when deleted.
class LUAState : public MemObj {
 public:
  explicit LUAState(lua_State* state) : m_state(state) {}
  ~LUAState() override;
  LUAState(const LUAState&) = delete;
  LUAState& operator=(const LUAState&) = delete;

  lua_State* Get() const { return m_state; }

 private:
  lua_State* m_state;
};

}  // namespace Tamrin
