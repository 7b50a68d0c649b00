#pragma once

namespace Tamrin {

class LUAClassFunctionArray;

// The script library published as the global table "lcLevel".
struct lcLevel {
  static constexpr const char* kName = "lcLevel";
  static void Register(LUAClassFunctionArray& functions);
};

}  // namespace Tamrin
