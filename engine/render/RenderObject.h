#pragma once

#include "engine/core/Matrix.h"

namespace Tamrin {

// What the back ends read of a drawn object's placement, for the "World" and
// "InvWorld" bindings; objects without it are drawn at the origin.
class RenderWorldTransform {
 public:
  virtual ~RenderWorldTransform() = default;
  virtual const Mat4F& GetWorldMatrix() const = 0;
};

}  // namespace Tamrin
