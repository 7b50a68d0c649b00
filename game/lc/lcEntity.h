#pragma once

namespace Tamrin {

class LUAClassFunctionArray;

// The script library published as the global table "lcEntity".
struct lcEntity {
  static constexpr const char* kName = "lcEntity";
  static void Register(LUAClassFunctionArray& functions);
};

}  // namespace Tamrin
