#pragma once

#include <cstdint>

#include "engine/core/Matrix.h"
#include "engine/core/MemObj.h"
#include "engine/core/Vec.h"

namespace Tamrin {

class Stream;

class Bound : public MemObj {
 public:
  ~Bound() override = default;
};

// Accumulates the box around a set of points.
struct MinMaxBox {
  Vec3F minimum;
  Vec3F maximum;
  bool valid = false;

  void AddPoint(const Vec3F& point);
  void ToCentreHalfExtents(Vec3F& centre, Vec3F& halfExtents) const;
};

// An axis-aligned box as centre and half-extents. The radius is the largest
// half-extent, not the radius of the sphere around the box.
class AABBSphereBound : public Bound {
 public:
  static constexpr uint32_t kImageSize = 36;
  static constexpr uint32_t kImageReserved = 0;

  Vec3F centre;
  Vec3F halfExtents;
  float radius = 0.0f;
  bool valid = false;

  void SetFromPoints(const Vec3F& a, const Vec3F& b);
  // Union; an invalid source adds nothing.
  void Merge(const AABBSphereBound& source);
  // The box around the transformed box. An invalid bound is transformed too and
  // stays invalid.
  void Transform(const Mat4F& m);

  Vec3F GetMin() const { return centre - halfExtents; }
  Vec3F GetMax() const { return centre + halfExtents; }

  // The 36-byte stored image; a failed read leaves the bound as it was.
  bool WriteImage(Stream& stream) const;
  bool ReadImage(Stream& stream);
};

}  // namespace Tamrin
