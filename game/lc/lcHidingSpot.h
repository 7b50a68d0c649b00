#pragma once

namespace Tamrin {

class LUAClassFunctionArray;

// The script library published as the global table "lcHidingSpot".
struct lcHidingSpot {
  static constexpr const char* kName = "lcHidingSpot";
  static void Register(LUAClassFunctionArray& functions);
};

}  // namespace Tamrin
