/*
 * Pure helpers for camera motion. Zoom multiplies the scale by ZOOM_FACTOR raised to the wheel
 * amount, kept within MIN_SCALE and MAX_SCALE. Following and rolling both ease toward their
 * targets by 1 - exp(-rate dt), a factor that depends only on elapsed time and not on frame rate.
 * Rolling always takes the shorter way round.
 */
#include "qv_game/camera.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace camera {

namespace {
constexpr float PI = std::numbers::pi_v<float>;
constexpr float TAU = 2.0f * std::numbers::pi_v<float>;
}  // namespace

float zoomed_scale(float scale, float zoom) {
  return std::clamp(scale * std::pow(ZOOM_FACTOR, zoom), MIN_SCALE, MAX_SCALE);
}

Vec2 follow_point(Vec2 camera, Vec2 player, float dt) {
  const float t = 1.0f - std::exp(-FOLLOW_RATE * dt);
  return Vec2{player.x * t + camera.x * (1.0f - t), player.y * t + camera.y * (1.0f - t)};
}

float roll_target(Vec2 camera, Vec2 centre, bool north_up) {
  if (north_up) return 0.0f;
  return std::atan2(camera.y - centre.y, camera.x - centre.x) - PI / 2.0f;
}

float shortest_turn(float target, float angle) {
  float m = std::fmod(target - angle + PI, TAU);
  if (m < 0.0f) m += TAU;
  return m - PI;
}

float rolled_angle(float angle, float target, float dt) {
  return angle + shortest_turn(target, angle) * (1.0f - std::exp(-ROLL_RATE * dt));
}

}  // namespace camera
