#pragma once
// The scripted fight of the benchmarks, on a planet of any size.
//
// The planet of the default seed in the whole App (headless), landed and
// populated by its first frame; then the Catalyst hovering 60 units over the
// first town with its Crucible full of rock, firing down into the town and
// absorbing it, while about 300 hostile units of every kind stand around it
// within 350 units and 1,000 projectiles fly: the Catalyst's shots, the
// units' own, and bolts of the Catalyst's faction across the battlefield to
// keep the count up. Each benchmark runs the battle WARM_TICKS ticks its own
// way before timing, so the ground is awake: fire, debris, deposits, dug and
// rammed cells. Between ticks (untimed) top_up sets the units and projectiles
// back to their counts and the Catalyst back at its post, whole.
//
// The fight's intent is written straight into input::PlayerInput, for
// benchmarks that run the fixed step's systems themselves; one that runs
// whole frames, where input::gather rewrites it from the mouse every frame,
// holds the buttons and puts the cursor on `centre` instead.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>

#include "geom/fmath.hpp"
#include "qv_game/app.hpp"
#include "qv_game/body.hpp"
#include "qv_game/input.hpp"
#include "qv_game/player.hpp"
#include "qv_game/projectile.hpp"
#include "qv_game/sim.hpp"
#include "qv_game/units.hpp"
#include "qv_sim/rng.hpp"

namespace fight {

using geom::Vec2;

inline constexpr std::size_t UNITS = 300;
inline constexpr std::size_t SHOTS = 1000;
inline constexpr float CROWD = 350.0f;
inline constexpr int WARM_TICKS = 300;

struct Scene {
  engine::App app;
  Vec2 post{};    // where the Catalyst hovers
  Vec2 centre{};  // the town's centre
  qv_sim::Rng rng{0x5EED5EED5EEDull | 1};
  std::size_t refilled = 0;  // shots spawned by the last top-up: those that landed or expired

  engine::World& w() { return app.world(); }
  sim::Sim& s() { return w().resource<sim::Sim>(); }

  // The planet of `size`, landed, stocked and topped up, not yet warmed.
  static std::unique_ptr<Scene> create(qv_gen::PlanetSize size, app::AppOptions options) {
    sim::Config config;
    config.assets = QV_SOURCE_ASSETS_DIR;
    config.size = size;
    auto made = sim::Sim::create(config, config.seed);
    if (!made) throw std::runtime_error(made.error());
    auto scene = std::unique_ptr<Scene>(new Scene{app::build_app(config, std::move(*made), options)});
    scene->setup();
    return scene;
  }

  Vec2 above(float angle, float h) {
    const float r = s().planet.surface_at(angle) + h;
    const Vec2 c = s().planet.centre();
    return {c.x + r * geom::cos(angle), c.y + r * geom::sin(angle)};
  }
  float unit_float() { return static_cast<float>(rng.next() >> 40) * (1.0f / 16777216.0f); }

  // The Catalyst back at its post, whole and stocked; the crowd and the
  // shots back to their counts.
  void top_up() {
    for (auto [e, tf, body, health, player] :
         w().query<engine::Transform, body::Body, body::Health, player::Player>()) {
      tf.translation.x = post.x;
      tf.translation.y = post.y;
      body.velocity = Vec2{};
      health.hp = health.max_hp;
      player.energy = player.max_energy;
      if (player::stored_total(player) < 300)
        player.stacks.push_back({s().materials->by_name.at("Stone"), 600, 300.0f});
    }
    w().resource<sim::Outcome>() = sim::Outcome::Playing;
    std::size_t units_now = w().query<const units::Unit>().count();
    const float r = s().planet.radius;
    const qv_gen::Town& town = s().planet.towns[0];
    for (; units_now < UNITS; ++units_now) {
      const auto kind = static_cast<units::UnitKind>(rng.uniform(12));
      const float a = town.angle + (unit_float() * 2.0f - 1.0f) * CROWD / r;
      const Vec2 at = above(a, units::traits(kind).gravity_scale > 0.0f ? 8.0f : 40.0f + 80.0f * unit_float());
      units::spawn_unit(w().commands(), kind, at.x, at.y, at.x, at.y);
    }
    std::size_t shots = w().query<const projectile::Projectile>().count();
    refilled = shots < SHOTS ? SHOTS - shots : 0;
    for (; shots < SHOTS; ++shots) {
      // Bolts across the battlefield, along the ground either way, so they
      // fly through the crowd; they leave nothing behind, or the field would
      // fill up with their matter over thousands of ticks.
      const float a = town.angle + (unit_float() * 2.0f - 1.0f) * CROWD / r;
      const Vec2 at = above(a, 20.0f + 140.0f * unit_float());
      const Vec2 up = geom::normalize_or_zero(at - s().planet.centre());
      const float side = unit_float() < 0.5f ? -1.0f : 1.0f;
      const float tilt = (unit_float() * 2.0f - 1.0f) * 0.3f;
      const Vec2 dir = Vec2{up.y, -up.x} * (side * geom::cos(tilt)) + up * geom::sin(tilt);
      projectile::Projectile p;
      p.velocity = dir * 300.0f;
      p.life = 90;
      p.damage = 0.5f;
      p.gravity_scale = 0.0f;
      p.faction = body::Faction::Catalyst;
      p.dig_power = 0;
      w().commands().spawn(engine::Transform::from_xyz(at.x, at.y, 1.0f), std::move(p), sim::GameEntity{});
    }
    w().apply_commands();
  }

 private:
  void setup() {
    app.update(std::chrono::nanoseconds{16'666'667});  // lands and populates
    if (s().planet.towns.empty()) throw std::runtime_error("no town");
    const qv_gen::Town& town = s().planet.towns[0];
    centre = town.centre;
    post = above(town.angle, 60.0f);
    for (auto [e, player] : w().query<player::Player>()) {
      player.stacks = {{s().materials->by_name.at("Stone"), 600, 300.0f},
                       {s().materials->by_name.at("Granite"), 500, 300.0f}};
    }
    auto& in = w().resource<input::PlayerInput>();
    in.emit = true;
    in.absorb = true;
    in.cursor_world = centre;
    top_up();
  }
};

}  // namespace fight
