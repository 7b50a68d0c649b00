#pragma once

namespace Tamrin {

class LUAClassFunctionArray;

// The script library published as the global table "lcTeleportManager".
struct lcTeleportManager {
  static constexpr const char* kName = "lcTeleportManager";
  static void Register(LUAClassFunctionArray& functions);
};

}  // namespace Tamrin
