#pragma once

namespace Tamrin {

class LUAClassFunctionArray;

// The script library published as the global table "lcPlayViewport".
struct lcPlayViewport {
  static constexpr const char* kName = "lcPlayViewport";
  static void Register(LUAClassFunctionArray& functions);
};

}  // namespace Tamrin
