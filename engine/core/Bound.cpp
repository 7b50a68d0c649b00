#include "engine/core/Bound.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Stream.h"

namespace Tamrin {

namespace {

float LargestOf(const Vec3F& v) { return std::max(v.x, std::max(v.y, v.z)); }

}  // namespace

void MinMaxBox::AddPoint(const Vec3F& point) {
  if (!valid) {
    minimum = maximum = point;
    valid = true;
    return;
  }
  Vec3Minimize(minimum, point);
  Vec3Maximize(maximum, point);
}

void MinMaxBox::ToCentreHalfExtents(Vec3F& centre, Vec3F& halfExtents) const {
  centre = (minimum + maximum) * 0.5f;
  halfExtents = maximum - centre;
}

void AABBSphereBound::SetFromPoints(const Vec3F& a, const Vec3F& b) {
  MinMaxBox box;
  box.AddPoint(a);
  box.AddPoint(b);
  box.ToCentreHalfExtents(centre, halfExtents);
  radius = LargestOf(halfExtents);
  valid = true;
}

void AABBSphereBound::Merge(const AABBSphereBound& source) {
  if (!source.valid) return;
  if (!valid) {
    centre = source.centre;
    halfExtents = source.halfExtents;
    radius = source.radius;
    valid = source.valid;
    return;
  }
  MinMaxBox box;
  box.AddPoint(GetMin());
  box.AddPoint(GetMax());
  box.AddPoint(source.GetMin());
  box.AddPoint(source.GetMax());
  box.ToCentreHalfExtents(centre, halfExtents);
  radius = LargestOf(halfExtents);
}

void AABBSphereBound::Transform(const Mat4F& m) {
  Vec3F newCentre;
  Vec3TransformCoord(newCentre, centre, m);
  const Vec3F h = halfExtents;
  float extent[3];
  for (int j = 0; j < 3; ++j)
    extent[j] = std::fabs(m.m[0][j]) * h.x + std::fabs(m.m[1][j]) * h.y + std::fabs(m.m[2][j]) * h.z;
  centre = newCentre;
  halfExtents = Vec3F(std::max(extent[0], 0.0f), std::max(extent[1], 0.0f), std::max(extent[2], 0.0f));
  radius = LargestOf(halfExtents);
}

bool AABBSphereBound::WriteImage(Stream& stream) const {
  return StreamWrite(stream, kImageReserved) && StreamWrite(stream, centre.x) &&
         StreamWrite(stream, centre.y) && StreamWrite(stream, centre.z) &&
         StreamWrite(stream, halfExtents.x) && StreamWrite(stream, halfExtents.y) &&
         StreamWrite(stream, halfExtents.z) && StreamWrite(stream, radius) &&
         StreamWrite(stream, uint8_t(valid ? 1 : 0)) && StreamWrite(stream, uint8_t(0)) &&
         StreamWrite(stream, uint16_t(0));
}

bool AABBSphereBound::ReadImage(Stream& stream) {
  uint32_t reserved;
  Vec3F c, h;
  float r;
  uint8_t flag, pad8;
  uint16_t pad16;
  if (!(StreamRead(stream, &reserved) && StreamRead(stream, &c.x) && StreamRead(stream, &c.y) &&
        StreamRead(stream, &c.z) && StreamRead(stream, &h.x) && StreamRead(stream, &h.y) &&
        StreamRead(stream, &h.z) && StreamRead(stream, &r) && StreamRead(stream, &flag) &&
        StreamRead(stream, &pad8) && StreamRead(stream, &pad16)))
    return false;
  centre = c;
  halfExtents = h;
  radius = r;
  valid = flag != 0;
  return true;
}

}  // namespace Tamrin
