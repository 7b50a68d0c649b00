#pragma once

#include <cmath>
#include <cstdint>

namespace Tamrin {

template <class T>
struct Vec2 {
  T x = 0, y = 0;
  constexpr Vec2() = default;
  constexpr Vec2(T x_, T y_) : x(x_), y(y_) {}
  constexpr bool operator==(const Vec2&) const = default;
};

template <class T>
struct Vec3 {
  T x = 0, y = 0, z = 0;
  constexpr Vec3() = default;
  constexpr Vec3(T x_, T y_, T z_) : x(x_), y(y_), z(z_) {}
  constexpr bool operator==(const Vec3&) const = default;
};

template <class T>
struct Vec4 {
  T x = 0, y = 0, z = 0, w = 0;
  constexpr Vec4() = default;
  constexpr Vec4(T x_, T y_, T z_, T w_) : x(x_), y(y_), z(z_), w(w_) {}
  constexpr bool operator==(const Vec4&) const = default;
};

using Vec2F = Vec2<float>;
using Vec2I = Vec2<int32_t>;
using Vec3F = Vec3<float>;
using Vec4F = Vec4<float>;

static_assert(sizeof(Vec2F) == 8 && sizeof(Vec2I) == 8 && sizeof(Vec3F) == 12 && sizeof(Vec4F) == 16);

template <class T> constexpr Vec2<T> operator+(Vec2<T> a, Vec2<T> b) { return {a.x + b.x, a.y + b.y}; }
template <class T> constexpr Vec2<T> operator-(Vec2<T> a, Vec2<T> b) { return {a.x - b.x, a.y - b.y}; }
template <class T> constexpr Vec2<T> operator-(Vec2<T> a) { return {-a.x, -a.y}; }
template <class T> constexpr Vec2<T> operator*(Vec2<T> a, T s) { return {a.x * s, a.y * s}; }
template <class T> constexpr Vec2<T> operator*(T s, Vec2<T> a) { return {a.x * s, a.y * s}; }

template <class T> constexpr Vec3<T> operator+(const Vec3<T>& a, const Vec3<T>& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
template <class T> constexpr Vec3<T> operator-(const Vec3<T>& a, const Vec3<T>& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
template <class T> constexpr Vec3<T> operator-(const Vec3<T>& a) { return {-a.x, -a.y, -a.z}; }
template <class T> constexpr Vec3<T> operator*(const Vec3<T>& a, T s) { return {a.x * s, a.y * s, a.z * s}; }
template <class T> constexpr Vec3<T> operator*(T s, const Vec3<T>& a) { return {a.x * s, a.y * s, a.z * s}; }
template <class T> constexpr Vec3<T>& operator+=(Vec3<T>& a, const Vec3<T>& b) { a = a + b; return a; }
template <class T> constexpr Vec3<T>& operator-=(Vec3<T>& a, const Vec3<T>& b) { a = a - b; return a; }

template <class T> constexpr Vec4<T> operator+(const Vec4<T>& a, const Vec4<T>& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
template <class T> constexpr Vec4<T> operator-(const Vec4<T>& a, const Vec4<T>& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
template <class T> constexpr Vec4<T> operator*(const Vec4<T>& a, T s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }

inline float Vec2Dot(Vec2F a, Vec2F b) { return a.x * b.x + a.y * b.y; }
inline float Vec2Length(Vec2F a) { return std::sqrt(a.x * a.x + a.y * a.y); }
// A zero vector stays zero.
inline void Vec2Normalize(Vec2F& v) {
  float length = Vec2Length(v);
  if (length != 0.0f) v = Vec2F(v.x / length, v.y / length);
}

inline float Vec3Dot(const Vec3F& a, const Vec3F& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3F Vec3Cross(const Vec3F& a, const Vec3F& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Vec3Length(const Vec3F& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
inline float Vec3LengthSq(const Vec3F& a) { return a.x * a.x + a.y * a.y + a.z * a.z; }

// False, and v unchanged, when v is too short to have a direction.
inline bool Vec3Normalize(Vec3F& v) {
  float length = Vec3Length(v);
  if (length < 0.00001f) return false;
  v = Vec3F(v.x / length, v.y / length, v.z / length);
  return true;
}

inline float Vec4Dot(const Vec4F& a, const Vec4F& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
inline void Vec4Normalize(Vec4F& v) {
  float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w);
  if (length == 0.0f) return;
  v = Vec4F(v.x / length, v.y / length, v.z / length, v.w / length);
}

// Component-wise minimum (maximum) of a and b, into a.
inline void Vec3Minimize(Vec3F& a, const Vec3F& b) {
  if (b.x < a.x) a.x = b.x;
  if (b.y < a.y) a.y = b.y;
  if (b.z < a.z) a.z = b.z;
}
inline void Vec3Maximize(Vec3F& a, const Vec3F& b) {
  if (b.x > a.x) a.x = b.x;
  if (b.y > a.y) a.y = b.y;
  if (b.z > a.z) a.z = b.z;
}

}  // namespace Tamrin
