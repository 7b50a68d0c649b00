#pragma once

namespace Tamrin {

class LUAClassFunctionArray;

// The script library published as the global table "lcNavigationMesh".
struct lcNavigationMesh {
  static constexpr const char* kName = "lcNavigationMesh";
  static void Register(LUAClassFunctionArray& functions);
};

}  // namespace Tamrin
