#include "game/lcPlayViewport.h"

#include "game/RegisterLUAClass.h"

namespace Tamrin {

// The library's functions are entered here as they are written.
void lcPlayViewport::Register(LUAClassFunctionArray&) {}

}  // namespace Tamrin
