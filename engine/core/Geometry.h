#pragma once

#include <cstdint>

#include "engine/core/Matrix.h"
#include "engine/core/Plane.h"
#include "engine/core/Vec.h"

namespace Tamrin {

// The pick ray: a unit direction and the length of the segment along it.
struct Ray {
  Vec3F origin;
  Vec3F direction;
  float length = 0.0f;
};

// A camera's projection parameters, in the camera's own order.
struct CameraParams {
  float nearPlane = 0.0f;
  float farPlane = 0.0f;
  float orthoWidth = 0.0f;
  float orthoHeight = 0.0f;
  float fov = 0.0f;     // horizontal, radians
  float aspect = 0.0f;  // height / width
  uint8_t orthographic = 0;
};

// Six planes with inward normals: near, far, left, right, top, bottom.
void BuildFrustumPlanes(const Mat4F& world, const CameraParams& camera, PlaneF planes[6]);

// Nearest hit kept in `distance` (-1: none yet); true only when this triangle is
// hit nearer. t is in units of the direction's length; the ray's length is unused.
bool IntersectRayTriangle(const Ray& ray, const Vec3F& k, const Vec3F& l, const Vec3F& m,
                          float epsilon, float& distance);

// Segment ab against segment cd; t is the parameter along cd.
bool IntersectSegments2D(Vec2F a, Vec2F b, Vec2F c, Vec2F d, float epsilon, float& t);
float DistancePointSegment2D(Vec2F a, Vec2F b, Vec2F p);
// 1 when v turns clockwise from u (negative cross product), 2 anticlockwise, 0 straight.
int TurnSide2D(Vec2F u, Vec2F v);
// True when the path p, a, b, c turns the same way (or goes straight) at a and b.
bool IsWithinAngle2D(Vec2F p, Vec2F a, Vec2F b, Vec2F c);

// Not uniform over the sphere; draws from rand().
void RandomDirection(Vec3F& out);

}  // namespace Tamrin
