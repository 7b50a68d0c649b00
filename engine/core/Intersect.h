#pragma once

#include "engine/core/Bound.h"
#include "engine/core/Geometry.h"
#include "engine/core/Plane.h"

namespace Tamrin {

// True when the whole box lies behind one of the planes. Boxes near the frustum's
// edges may be kept although they are outside.
bool IsBoundOutsideFrustum(const AABBSphereBound& bound, const PlaneF planes[6]);

// The ray's segment (direction times length) against the bound's box. From inside
// the box: distance 0 and a zero normal, since no face is crossed.
bool IntersectRayBound(const Ray& ray, const AABBSphereBound& bound, float& distance,
                       Vec3F& normal);

}  // namespace Tamrin
