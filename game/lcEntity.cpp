#include "game/lcEntity.h"

#include "game/RegisterLUAClass.h"

namespace Tamrin {

// The library's functions are entered here as they are written.
void lcEntity::Register(LUAClassFunctionArray&) {}

}  // namespace Tamrin
