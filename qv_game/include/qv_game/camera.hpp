#pragma once
// The single 2D camera: it starts over the landing point, follows the
// Catalyst, zooms with the wheel and rolls so that screen-up points away from
// the planet centre (or stays north-up with T).
//
// Contents
//   1. The formulas        - pure functions of the follow step, testable alone
//   2. MainCamera, CameraPlugin and the two systems
//
// All arithmetic is in 32-bit floats, in the order written.

#include <cmath>
#include <optional>

#include "engine/engine.hpp"
#include "qv_game/input.hpp"
#include "qv_game/player.hpp"
#include "qv_game/sim.hpp"
#include "qv_sim/world.hpp"

namespace camera {

using qv_sim::Vec2;

// ---------------------------------------------------------------------------
// 1. The formulas
// ---------------------------------------------------------------------------
inline constexpr float SPAWN_SCALE = 0.6f;
inline constexpr float MIN_SCALE = 0.12f;
inline constexpr float MAX_SCALE = 40.0f;
inline constexpr float ZOOM_FACTOR = 0.88f;  // scale multiplier per wheel unit
inline constexpr float FOLLOW_RATE = 8.0f;   // per second
inline constexpr float ROLL_RATE = 4.0f;     // per second
inline constexpr float SPAWN_DEPTH = 100.0f;

// scale * 0.88^zoom, kept within 0.12..40. A positive wheel amount zooms in.
float zoomed_scale(float scale, float zoom);

// The camera's next position: it closes the gap to the player at rate 8 per
// second, whatever the frame rate (t = 1 - e^(-8 dt)).
Vec2 follow_point(Vec2 camera, Vec2 player, float dt);

// The roll at which screen-up points from the planet centre to the camera;
// 0 when north-up. A camera exactly at the centre gives -pi/2.
float roll_target(Vec2 camera, Vec2 centre, bool north_up);

// target - angle brought into -pi..pi; an exactly opposite target gives -pi.
float shortest_turn(float target, float angle);

// The angle after one frame of rolling toward target at rate 4 per second,
// the short way round. The angle itself is never wrapped.
float rolled_angle(float angle, float target, float dt);

// ---------------------------------------------------------------------------
// 2. MainCamera, CameraPlugin and the two systems
//
// The camera entity carries Camera2d, an OrthographicProjection, a Transform
// and MainCamera. It is not a game entity and lives for the whole run.
// ---------------------------------------------------------------------------
struct MainCamera {
  float angle = 0.0f;  // current roll in radians; accumulates without wrapping
};

// spawn_camera at start-up, follow every frame.
struct CameraPlugin {
  void build(engine::App& app) const;
};

using Cameras = engine::Query<MainCamera, engine::Transform, engine::OrthographicProjection>;

// Start-up system: queues the camera over the planet's landing point.
void spawn_camera(engine::Res<sim::Sim> sim, engine::Commands& commands);
// Per-frame system: zoom from PlayerInput.zoom, then follow the single
// Catalyst and roll toward planet-up (or north-up).
void follow(engine::Res<engine::VirtualTime> time, engine::Res<sim::Sim> sim, engine::Res<input::DebugView> view,
            engine::ResMut<input::PlayerInput> in, Cameras cameras,
            engine::Query<const player::Player, const engine::Transform> catalyst);

// The parts of the two systems that do not need the game state, for tests.
//
// Queues the camera entity at `at` (depth 100), scale 0.6, near -1000, far
// 1000, viewport origin at the window centre.
engine::Entity spawn_camera_at(engine::Commands& commands, Vec2 at);
// One frame of follow: with exactly one MainCamera (with a transform and a
// projection) apply and clear the pending zoom (when `in` is given); then,
// given the target's position, move toward it and roll about `centre`, the
// gravity centre, by the frame's `dt` seconds.
void follow_camera(Cameras& cameras, input::PlayerInput* in, float dt, bool north_up, std::optional<Vec2> target,
                   Vec2 centre);
// follow_camera with the world's PlayerInput, DebugView and virtual clock.
void follow_toward(engine::World& world, std::optional<Vec2> target, Vec2 centre);

}  // namespace camera
