#pragma once

#include <cstdint>

namespace Tamrin {

class Level;

// The 32-bit numbers by which HTML pages name levels. A handle is given only for a
// level the level service holds, and finds a level only while the service still
// holds it: a stale or made-up handle finds nothing. 0 names no level.
int32_t LevelHandleOf(const void* level);
Level* FindLevelByHandle(int32_t handle);

}  // namespace Tamrin
