#pragma once

#include <functional>

namespace Tamrin {

class LUAClassFunctionArray;

// The script library published as the global table "lcLevel": the level script's
// hold on its level as a whole.
struct lcLevel {
  static constexpr const char* kName = "lcLevel";
  static void Register(LUAClassFunctionArray& functions);

  // What random segments draw from: the run-time library's rand, which Lua's
  // math.randomseed seeds, unless a test puts another in (empty restores rand).
  static void SetRandomSource(std::function<int()> source);
};

}  // namespace Tamrin
