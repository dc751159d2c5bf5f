#pragma once
// The few vector types the engine's interfaces speak: world points, sizes and
// cursor positions. The 2D vector is the one every package shares.

#include "geom/geom.hpp"

namespace engine {

using geom::Vec2;

struct Vec3 {
  float x = 0.f;
  float y = 0.f;
  float z = 0.f;

  constexpr Vec2 xy() const { return {x, y}; }
  friend constexpr bool operator==(Vec3, Vec3) = default;
};

}  // namespace engine
