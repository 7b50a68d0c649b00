#pragma once

namespace Tamrin {

class LUAClassFunctionArray;

// The script library published as the global table "lcBasic".
struct lcBasic {
  static constexpr const char* kName = "lcBasic";
  static void Register(LUAClassFunctionArray& functions);
};

}  // namespace Tamrin
