#pragma once
// Small helpers shared by the world's own sources; not part of the public
// surface.

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "qv_matter/material_table.hpp"

namespace qv_sim::detail {

// A bad id is a programming error; stop rather than read past the table.
inline const qv_matter::Material& material(const qv_matter::MaterialTable& table, qv_matter::MaterialId m) {
  if (m >= table.materials.size()) std::abort();
  return table.materials[m];
}

// Saturating float -> int32 of floor(v) / ceil(v); NaN gives 0.
inline std::int32_t floor_i32(float v) {
  if (!(v == v)) return 0;
  const float f = std::floor(v);
  if (f >= 2147483648.0f) return INT32_MAX;
  if (f < -2147483648.0f) return INT32_MIN;
  return static_cast<std::int32_t>(f);
}
inline std::int32_t ceil_i32(float v) {
  if (!(v == v)) return 0;
  const float c = std::ceil(v);
  if (c >= 2147483648.0f) return INT32_MAX;
  if (c < -2147483648.0f) return INT32_MIN;
  return static_cast<std::int32_t>(c);
}

// Saturating float -> int16, truncating toward zero; NaN gives 0.
inline std::int16_t trunc_i16(float v) {
  if (!(v == v)) return 0;
  if (v >= 32767.0f) return INT16_MAX;
  if (v <= -32768.0f) return INT16_MIN;
  return static_cast<std::int16_t>(v);
}

}  // namespace qv_sim::detail
