#include "game/lc/lcTeleportManager.h"

#include "game/RegisterLUAClass.h"

namespace Tamrin {

// The library's functions are entered here as they are written.
void lcTeleportManager::Register(LUAClassFunctionArray&) {}

}  // namespace Tamrin
