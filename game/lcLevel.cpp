#include "game/lcLevel.h"

#include "game/RegisterLUAClass.h"

namespace Tamrin {

// The library's functions are entered here as they are written.
void lcLevel::Register(LUAClassFunctionArray&) {}

}  // namespace Tamrin
