#include "game/lc/lcNavigationMesh.h"

#include "game/RegisterLUAClass.h"

namespace Tamrin {

// The library's functions are entered here as they are written.
void lcNavigationMesh::Register(LUAClassFunctionArray&) {}

}  // namespace Tamrin
