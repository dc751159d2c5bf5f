// The camera's maths between window and world. The cursor's world point
// decides where the Catalyst aims and absorbs, so the roll's sine and cosine
// come from the same functions on every platform.
#include <cmath>

#include "engine/render.hpp"
#include "geom/fmath.hpp"

namespace engine {

namespace {
bool usable(const OrthographicProjection& p, Vec2 size) {
  return size.x > 0.f && size.y > 0.f && p.scale > 0.f && std::isfinite(p.scale);
}
}  // namespace

std::optional<Vec2> viewport_to_world(const Transform& camera, const OrthographicProjection& projection,
                                      Vec2 window_logical_size, Vec2 point) {
  if (!usable(projection, window_logical_size)) return std::nullopt;
  const float dx = (point.x - projection.viewport_origin.x * window_logical_size.x) * projection.scale;
  const float dy = (projection.viewport_origin.y * window_logical_size.y - point.y) * projection.scale;
  const float c = geom::cos(camera.roll);
  const float s = geom::sin(camera.roll);
  return Vec2{camera.translation.x + (c * dx - s * dy), camera.translation.y + (s * dx + c * dy)};
}

std::optional<Vec2> world_to_viewport(const Transform& camera, const OrthographicProjection& projection,
                                      Vec2 window_logical_size, Vec2 world) {
  if (!usable(projection, window_logical_size)) return std::nullopt;
  const float wx = world.x - camera.translation.x;
  const float wy = world.y - camera.translation.y;
  const float c = geom::cos(camera.roll);
  const float s = geom::sin(camera.roll);
  const float dx = c * wx + s * wy;
  const float dy = c * wy - s * wx;
  return Vec2{projection.viewport_origin.x * window_logical_size.x + dx / projection.scale,
              projection.viewport_origin.y * window_logical_size.y - dy / projection.scale};
}

}  // namespace engine
