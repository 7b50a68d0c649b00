#pragma once

#include <string>
#include <utility>

namespace Tamrin {

// One script hook: a global function's name and whether calling it is still on.
// A failed call switches it off; only its owner switches it on again.
struct ScriptFunction {
  explicit ScriptFunction(std::string functionName) : name(std::move(functionName)) {}

  std::string name;
  bool valid = true;
};

}  // namespace Tamrin
