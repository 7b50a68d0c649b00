#include "game/lcSound.h"

#include "game/RegisterLUAClass.h"

namespace Tamrin {

// The library's functions are entered here as they are written.
void lcSound::Register(LUAClassFunctionArray&) {}

}  // namespace Tamrin
