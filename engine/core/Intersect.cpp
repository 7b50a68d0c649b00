#include "engine/core/Intersect.h"

namespace Tamrin {

bool IsBoundOutsideFrustum(const AABBSphereBound& bound, const PlaneF planes[6]) {
  const Vec3F lo = bound.GetMin(), hi = bound.GetMax();
  for (int i = 0; i < 6; ++i) {
    const PlaneF& p = planes[i];
    bool allBehind = true;
    for (int corner = 0; corner < 8 && allBehind; ++corner) {
      Vec3F q((corner & 1) ? hi.x : lo.x, (corner & 2) ? hi.y : lo.y, (corner & 4) ? hi.z : lo.z);
      float side = p.a * q.x + p.b * q.y + p.c * q.z + p.d;
      if (!(side < 0.0f)) allBehind = false;
    }
    if (allBehind) return true;
  }
  return false;
}

bool IntersectRayBound(const Ray& ray, const AABBSphereBound& bound, float& distance,
                       Vec3F& normal) {
  const Vec3F lo = bound.GetMin(), hi = bound.GetMax();
  const Vec3F e = ray.direction * ray.length;
  const float o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
  const float mn[3] = {lo.x, lo.y, lo.z}, mx[3] = {hi.x, hi.y, hi.z};
  const float ev[3] = {e.x, e.y, e.z};
  float t[3];
  float face[3];
  bool inside = true;
  for (int i = 0; i < 3; ++i) {
    t[i] = 0.0f;
    face[i] = 0.0f;
    if (o[i] < mn[i]) {
      if (ev[i] <= 0.0f) return false;
      t[i] = (mn[i] - o[i]) / ev[i];
      face[i] = -1.0f;
      inside = false;
    } else if (o[i] > mx[i]) {
      if (ev[i] >= 0.0f) return false;
      t[i] = (mx[i] - o[i]) / ev[i];
      face[i] = 1.0f;
      inside = false;
    }
  }
  if (inside) {
    distance = 0.0f;
    normal = Vec3F();
    return true;
  }
  int axis = 0;
  if (t[0] <= t[1]) axis = 1;
  if (t[2] > t[axis]) axis = 2;
  normal = Vec3F();
  (axis == 0 ? normal.x : axis == 1 ? normal.y : normal.z) = face[axis];
  const float hitT = t[axis];
  if (hitT < 0.0f || hitT > 1.0f) return false;
  distance = ray.length * hitT;
  const Vec3F hit = ray.origin + ray.direction * distance;
  const float h[3] = {hit.x, hit.y, hit.z};
  for (int i = 0; i < 3; ++i)
    if (h[i] < mn[i] - 0.1f || h[i] > mx[i] + 0.1f) return false;
  return true;
}

}  // namespace Tamrin
