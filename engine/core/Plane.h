#pragma once

#include "engine/core/Vec.h"

namespace Tamrin {

// a·x + b·y + c·z + d: zero on the plane, positive in front of it.
struct PlaneF {
  float a = 0, b = 0, c = 0, d = 0;
  constexpr PlaneF() = default;
  constexpr PlaneF(float a_, float b_, float c_, float d_) : a(a_), b(b_), c(c_), d(d_) {}
  constexpr bool operator==(const PlaneF&) const = default;
};

inline float PlaneDotCoord(const PlaneF& plane, const Vec3F& p) {
  return plane.a * p.x + plane.b * p.y + plane.c * p.z + plane.d;
}

// The normal is taken as it is, not normalised.
inline void PlaneFromPointNormal(PlaneF& out, const Vec3F& normal, const Vec3F& point) {
  out = PlaneF(normal.x, normal.y, normal.z, -Vec3Dot(normal, point));
}

}  // namespace Tamrin
