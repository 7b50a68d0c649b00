#include "engine/core/Geometry.h"

#include <cmath>
#include <cstdlib>

namespace Tamrin {

namespace {

Vec3F Normalized(Vec3F v) {
  Vec3Normalize(v);
  return v;
}

PlaneF PlaneThrough(const Vec3F& normal, const Vec3F& point) {
  PlaneF plane;
  PlaneFromPointNormal(plane, normal, point);
  return plane;
}

}  // namespace

void BuildFrustumPlanes(const Mat4F& w, const CameraParams& camera, PlaneF planes[6]) {
  Vec3F x = Normalized(Vec3F(w.m[0][0], w.m[1][0], w.m[2][0]));
  Vec3F y = Normalized(Vec3F(w.m[0][1], w.m[1][1], w.m[2][1]));
  Vec3F z = Normalized(Vec3F(w.m[0][2], w.m[1][2], w.m[2][2]));
  Vec3F p(w.m[3][0], w.m[3][1], w.m[3][2]);

  planes[0] = PlaneThrough(z, p + z * camera.nearPlane);
  planes[1] = PlaneThrough(-z, p + z * camera.farPlane);
  if (camera.orthographic == 0) {
    float t = std::tan(camera.fov / 2.0f);
    float s = camera.aspect * t;
    planes[2] = PlaneThrough(Normalized(Vec3Cross(y, Normalized(z - x * t))), p);
    planes[3] = PlaneThrough(Normalized(Vec3Cross(Normalized(z + x * t), y)), p);
    planes[4] = PlaneThrough(Normalized(Vec3Cross(x, Normalized(z + y * s))), p);
    planes[5] = PlaneThrough(Normalized(Vec3Cross(Normalized(z - y * s), x)), p);
  } else {
    float halfWidth = camera.orthoWidth / 2.0f;
    float halfHeight = camera.orthoHeight / 2.0f;
    planes[2] = PlaneThrough(x, p - x * halfWidth);
    planes[3] = PlaneThrough(-x, p + x * halfWidth);
    planes[4] = PlaneThrough(-y, p + y * halfHeight);
    planes[5] = PlaneThrough(y, p - y * halfHeight);
  }
}

bool IntersectRayTriangle(const Ray& ray, const Vec3F& k, const Vec3F& l, const Vec3F& m,
                          float epsilon, float& distance) {
  Vec3F e1 = l - k;
  Vec3F e2 = m - k;
  Vec3F p = Vec3Cross(ray.direction, e2);
  float det = Vec3Dot(e1, p);
  if (det > -epsilon && det < epsilon) return false;
  float inv = 1.0f / det;
  Vec3F s = ray.origin - k;
  float u = inv * Vec3Dot(s, p);
  if (u < -epsilon || u > 1.0f + epsilon) return false;
  Vec3F q = Vec3Cross(s, e1);
  float v = inv * Vec3Dot(ray.direction, q);
  if (v < -epsilon || u + v > 1.0f + epsilon) return false;
  float t = inv * Vec3Dot(e2, q);
  if (t < 0.0f) return false;
  if (distance == -1.0f || t < distance) {
    distance = t;
    return true;
  }
  return false;
}

bool IntersectSegments2D(Vec2F a, Vec2F b, Vec2F c, Vec2F d, float epsilon, float& t) {
  Vec2F u = b - a;
  Vec2Normalize(u);
  Vec2F n(u.y, -u.x);
  float den = Vec2Dot(d - c, n);
  if (den == 0.0f) return false;
  t = (Vec2Dot(a, n) - Vec2Dot(c, n)) / den;
  if (t < -epsilon || t > 1.0f + epsilon) return false;
  Vec2F point = c + (d - c) * t;
  return Vec2Dot(a - point, b - point) <= 0.0f;
}

float DistancePointSegment2D(Vec2F a, Vec2F b, Vec2F p) {
  Vec2F ab = b - a;
  float lengthSq = Vec2Dot(a - b, a - b);
  if (lengthSq == 0.0f) return Vec2Length(p - a);
  float tau = Vec2Dot(p - a, ab) / lengthSq;
  if (tau < 0.0f) return Vec2Length(p - a);
  if (tau > 1.0f) return Vec2Length(p - b);
  return Vec2Length(p - (a + ab * tau));
}

int TurnSide2D(Vec2F u, Vec2F v) {
  float c = u.x * v.y - u.y * v.x;
  if (c < 0.0f) return 1;
  if (c > 0.0f) return 2;
  return 0;
}

bool IsWithinAngle2D(Vec2F p, Vec2F a, Vec2F b, Vec2F c) {
  Vec2F d1 = a - p, d2 = b - a, d3 = c - b;
  Vec2Normalize(d1);
  Vec2Normalize(d2);
  Vec2Normalize(d3);
  if (d2.x * d1.y - d2.y * d1.x < 0.0f) return false;
  return TurnSide2D(d3, d2) != 1;
}

void RandomDirection(Vec3F& out) {
  out.z = float(rand() % 1000) / 1000.0f;
  out.y = float(rand() % 1000) / 1000.0f;
  out.x = float(rand() % 1000) / 1000.0f;
  if (rand() % 2 == 0) out.x = -out.x;
  if (rand() % 2 == 0) out.y = -out.y;
  if (rand() % 2 == 0) out.z = -out.z;
  Vec3Normalize(out);
}

}  // namespace Tamrin
