#include "game/lc/lcHidingSpot.h"

#include "game/RegisterLUAClass.h"

namespace Tamrin {

// The library's functions are entered here as they are written.
void lcHidingSpot::Register(LUAClassFunctionArray&) {}

}  // namespace Tamrin
