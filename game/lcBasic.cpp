#include "game/lcBasic.h"

#include "game/RegisterLUAClass.h"

namespace Tamrin {

// The library's functions are entered here as they are written.
void lcBasic::Register(LUAClassFunctionArray&) {}

}  // namespace Tamrin
