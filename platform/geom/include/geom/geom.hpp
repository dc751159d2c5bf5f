#pragma once
// The little geometry every package shares: one 2D vector, one pi, and the
// saturating float-to-integer conversions that cell scans use for their
// bounds.
//
// All arithmetic is 32-bit float in the order written, so that results are
// the same on every build (the project compiles with -ffp-contract=off).

#include <cmath>
#include <cstdint>

namespace geom {

inline constexpr float PI = 3.14159265358979323846f;  // the float nearest pi: 3.1415927
inline constexpr float TAU = 2.0f * PI;               // 6.2831855

// A point, offset or velocity in world units.
struct Vec2 {
  float x = 0.0f;
  float y = 0.0f;

  friend constexpr Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
  friend constexpr Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
  friend constexpr Vec2 operator-(Vec2 a) { return {-a.x, -a.y}; }
  friend constexpr Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
  friend constexpr Vec2 operator*(float s, Vec2 a) { return {s * a.x, s * a.y}; }
  friend constexpr Vec2 operator/(Vec2 a, float s) { return {a.x / s, a.y / s}; }
  constexpr Vec2& operator+=(Vec2 b) { return *this = *this + b; }
  constexpr Vec2& operator-=(Vec2 b) { return *this = *this - b; }
  constexpr Vec2& operator*=(float s) { return *this = *this * s; }
  friend constexpr bool operator==(Vec2, Vec2) = default;
};

constexpr float dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
constexpr float length_squared(Vec2 a) { return a.x * a.x + a.y * a.y; }
inline float length(Vec2 a) { return std::sqrt(a.x * a.x + a.y * a.y); }
inline float distance(Vec2 a, Vec2 b) { return length(a - b); }

// a scaled to unit length, or (0, 0) when that is impossible: a zero vector,
// or one whose inverse length is not a finite positive number.
inline Vec2 normalize_or_zero(Vec2 a) {
  const float inv = 1.0f / length(a);
  if (!(std::isfinite(inv) && inv > 0.0f)) return {};
  return a * inv;
}

// Saturating float -> int32, truncating toward zero; NaN gives 0.
constexpr std::int32_t trunc_i32(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}
// Saturating float -> int32 of floor(v) / ceil(v); NaN gives 0.
inline std::int32_t floor_i32(float v) { return trunc_i32(std::floor(v)); }
inline std::int32_t ceil_i32(float v) { return trunc_i32(std::ceil(v)); }

// Saturating float -> int16, truncating toward zero; NaN gives 0.
constexpr std::int16_t trunc_i16(float v) {
  if (!(v == v)) return 0;
  if (v >= 32767.0f) return INT16_MAX;
  if (v <= -32768.0f) return INT16_MIN;
  return static_cast<std::int16_t>(v);
}

}  // namespace geom
