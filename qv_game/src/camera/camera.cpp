/*
 * Camera helpers and the two systems that use them. At startup one orthographic camera is spawned
 * at the planet's spawn point. Each frame, follow first applies any pending zoom, then eases the
 * camera toward the catalyst and rolls it toward the bearing from the planet's centre, less a
 * quarter turn, or to zero when north-up is set. follow_toward runs the same step from a plain
 * World. Angles and exponentials go through geom's functions.
 */
#include "qv_game/camera.hpp"

#include <algorithm>
#include <cmath>

#include "geom/fmath.hpp"

#include "qv_game/input.hpp"
#include "qv_game/player.hpp"
#include "qv_game/sim.hpp"

namespace camera {

using geom::PI;
using geom::TAU;

float zoomed_scale(float scale, float zoom) {
  return std::clamp(scale * geom::pow(ZOOM_FACTOR, zoom), MIN_SCALE, MAX_SCALE);
}

Vec2 follow_point(Vec2 camera, Vec2 player, float dt) {
  // Since (1 - t1)(1 - t2) = exp(-rate (dt1 + dt2)), two half frames move the camera as far as one
  // whole frame.
  const float t = 1.0f - geom::exp(-FOLLOW_RATE * dt);
  return Vec2{player.x * t + camera.x * (1.0f - t), player.y * t + camera.y * (1.0f - t)};
}

float roll_target(Vec2 camera, Vec2 centre, bool north_up) {
  if (north_up) return 0.0f;
  return geom::atan2(camera.y - centre.y, camera.x - centre.x) - PI / 2.0f;
}

float shortest_turn(float target, float angle) {
  // The result lands in [-PI, PI). For example, a difference of 3 PI / 2 gives m = PI / 2 and a
  // turn of -PI / 2, a quarter turn the other way. A difference of -3 PI / 2 gives m = -PI / 2,
  // then 3 PI / 2 after the wrap, and a turn of +PI / 2.
  float m = std::fmod(target - angle + PI, TAU);
  if (m < 0.0f) m += TAU;
  return m - PI;
}

float rolled_angle(float angle, float target, float dt) {
  return angle + shortest_turn(target, angle) * (1.0f - geom::exp(-ROLL_RATE * dt));
}

// -------------------------------------------------------------- systems

void CameraPlugin::build(engine::App& app) const {
  app.add_systems<spawn_camera>(engine::Stage::Startup).add_systems<follow>(engine::Stage::Update);
}

void spawn_camera(engine::Res<sim::Sim> sim, engine::Commands& commands) {
  spawn_camera_at(commands, sim->planet.spawn);
}

void follow(engine::Res<engine::VirtualTime> time, engine::Res<sim::Sim> sim, engine::Res<input::DebugView> view,
            engine::ResMut<input::PlayerInput> in, Cameras cameras,
            engine::Query<const player::Player, const engine::Transform> catalyst) {
  // Without exactly one Catalyst only the zoom applies.
  follow_camera(cameras, &*in, time->delta_secs(), view->north_up, player::catalyst_position(catalyst),
                sim->planet.world.gravity_centre);
}

engine::Entity spawn_camera_at(engine::Commands& commands, Vec2 at) {
  engine::OrthographicProjection projection;
  projection.scale = SPAWN_SCALE;
  projection.near = -1000.0f;
  projection.far = 1000.0f;
  // With the origin at the middle, the transform's position is the centre of the screen.
  projection.viewport_origin = engine::Vec2{0.5f, 0.5f};
  return commands.spawn(engine::Camera2d{}, projection, engine::Transform::from_xyz(at.x, at.y, SPAWN_DEPTH),
                        MainCamera{});
}

void follow_camera(Cameras& cameras, input::PlayerInput* in, float dt, bool north_up, std::optional<Vec2> target,
                   Vec2 centre) {
  // If single() yields no camera, nothing changes, zoom included.
  auto cam = cameras.single();
  if (!cam) return;
  auto& [entity, main, transform, projection] = *cam;

  // Zoom is consumed and reset here, so the wheel motion gathered since the last frame applies
  // once. A null input leaves the zoom alone.
  if (in != nullptr && in->zoom != 0.0f) {
    projection.scale = zoomed_scale(projection.scale, in->zoom);
    in->zoom = 0.0f;
  }
  // Zoom still applies without a target; position and roll then hold.
  if (!target) return;

  const Vec2 pos = follow_point(Vec2{transform.translation.x, transform.translation.y}, *target, dt);
  transform.translation.x = pos.x;
  transform.translation.y = pos.y;
  // The roll is aimed from the new position, not the old one.
  const float goal = roll_target(pos, centre, north_up);
  main.angle = rolled_angle(main.angle, goal, dt);
  transform.roll = main.angle;
}

// A missing DebugView counts as north-up off, and a missing PlayerInput skips zoom. VirtualTime is
// read with resource rather than get_resource, so it is taken to be present.
void follow_toward(engine::World& world, std::optional<Vec2> target, Vec2 centre) {
  Cameras cameras = world.query<MainCamera, engine::Transform, engine::OrthographicProjection>();
  const auto* view = world.get_resource<input::DebugView>();
  follow_camera(cameras, world.get_resource<input::PlayerInput>(), world.resource<engine::VirtualTime>().delta_secs(),
                view != nullptr && view->north_up, target, centre);
}

}  // namespace camera
