#pragma once

namespace Tamrin {

class LUAClassFunctionArray;

// The script library published as the global table "lcSound".
struct lcSound {
  static constexpr const char* kName = "lcSound";
  static void Register(LUAClassFunctionArray& functions);
};

}  // namespace Tamrin
