#pragma once

namespace Tamrin {

// Published as the global table "lcCamera", which has no functions.
struct lcCamera {
  static constexpr const char* kName = "lcCamera";
};

}  // namespace Tamrin
