#pragma once

// The lcEntity library is written in one file per family of functions; each enters
// its own functions.

namespace Tamrin {

class LUAClassFunctionArray;

namespace lc {

inline constexpr const char* kEntityLibrary = "lcEntity";

// Position, rotation, scale and facing.
void RegisterEntityTransforms(LUAClassFunctionArray& functions);
// The rigid body, contacts, slow motion and collision groups.
void RegisterEntityPhysics(LUAClassFunctionArray& functions);

}  // namespace lc
}  // namespace Tamrin
