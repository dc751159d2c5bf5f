// Hostile units in the whole game, on a generated Small planet: a town's
// garrison answering the Catalyst, and a turret losing its power.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "headless.hpp"
#include "qv_game/app.hpp"
#include "qv_game/player.hpp"
#include "qv_game/units.hpp"

namespace {

using geom::Vec2;
using units::UnitKind;

engine::App populated_game() {
  sim::Config config;
  config.assets = QV_SOURCE_ASSETS;
  config.size = qv_gen::PlanetSize::Small;
  auto made = sim::Sim::create(config, config.seed);
  if (!made) throw std::runtime_error(made.error());
  engine::App app = app::build_app(config, std::move(*made), app::AppOptions{true});
  app.update(game_test::FRAME);  // the planet is populated
  return app;
}

engine::Entity catalyst_of(engine::World& w) {
  auto one = w.query<const player::Player>().single();
  if (!one) throw std::runtime_error("no Catalyst");
  return std::get<0>(*one);
}

// One frame, which runs one fixed step: returns the tick that step's pass saw.
std::uint64_t frame(engine::App& app) {
  const std::uint64_t t = app.world().resource<sim::Sim>().planet.world.tick;
  app.update(game_test::FRAME);
  EXPECT_EQ(app.world().resource<sim::Sim>().planet.world.tick, t + 1);
  return t;
}

// Where the Catalyst is set down beside a town: resting on whatever lies
// below (ground or a roof), in clear view of at least one of the town's
// troopers within its range and one of its colonists within its sight.
struct Placement {
  const qv_gen::Town* town = nullptr;
  Vec2 at{};
};

std::optional<Placement> in_view_of_a_garrison(engine::World& w) {
  const sim::Sim& s = w.resource<sim::Sim>();
  const auto& materials = s.materials->materials;
  const auto seen_by = [&](const qv_gen::Town& town, Vec2 at, UnitKind kind, float within) {
    for (auto [e, tf, u] : w.query<const engine::Transform, const units::Unit>()) {
      const Vec2 p = tf.translation.xy();
      if (u.kind == kind && u.home == town.centre && geom::distance(p, at) < within &&
          units::line_of_sight(s.planet.world, materials, p, at))
        return true;
    }
    return false;
  };
  for (const qv_gen::Town& town : s.planet.towns) {
    const Vec2 up = geom::normalize_or_zero(town.centre - s.planet.centre());
    const Vec2 tangent{up.y, -up.x};
    for (float along = -260.0f; along <= 260.0f; along += 8.0f) {
      float e = 150.0f;  // down to the first cell that is not Gas or Void
      for (; e > -100.0f; e -= 1.5f) {
        const Vec2 q = town.centre + along * tangent + e * up;
        if (s.material_at(q.x, q.y)->phase >= qv_matter::Phase::Liquid) break;
      }
      const Vec2 at = town.centre + along * tangent + (e + 14.0f) * up;
      if (seen_by(town, at, UnitKind::Trooper, 300.0f) && seen_by(town, at, UnitKind::Colonist, 250.0f))
        return Placement{&town, at};
    }
  }
  return std::nullopt;
}

// The Catalyst set down beside a town, where its garrison can see it once
// the garrison has settled: within ten seconds the troopers shoot at it, the
// colonists that see it run, and its integrity falls.
TEST(UnitsInTheGame, AGarrisonAnswersTheCatalystBesideItsTown) {
  engine::App app = populated_game();
  engine::World& w = app.world();
  for (int i = 0; i < 90; ++i) frame(app);  // the garrisons land
  const std::optional<Placement> placed = in_view_of_a_garrison(w);
  ASSERT_TRUE(placed.has_value()) << "no town shows the Catalyst to its troopers and colonists";
  const qv_gen::Town& town = *placed->town;
  const engine::Entity cat = catalyst_of(w);
  w.get<engine::Transform>(cat)->translation.x = placed->at.x;
  w.get<engine::Transform>(cat)->translation.y = placed->at.y;
  w.get<body::Body>(cat)->velocity = Vec2{};

  std::map<std::uint32_t, float> first_seen_at;  // colonist slot -> its distance when it first saw the Catalyst
  bool troopers_fired = false;
  float flight = 0.0f;  // the farthest any colonist got from where it first saw it
  for (int tick = 0; tick < 600; ++tick) {
    std::map<std::uint32_t, std::uint32_t> shots_before;
    for (auto [e, u] : w.query<const units::Unit>()) shots_before[e.index] = u.shots;
    frame(app);
    const Vec2 c = w.get<engine::Transform>(cat)->translation.xy();
    for (auto [e, tf, u] : w.query<const engine::Transform, const units::Unit>()) {
      if (!(u.home == town.centre) || u.target != std::optional<engine::Entity>(cat)) continue;
      const float d = geom::distance(tf.translation.xy(), c);
      if (u.kind == UnitKind::Trooper && u.shots > shots_before[e.index]) troopers_fired = true;
      if (u.kind != UnitKind::Colonist) continue;
      const auto [it, fresh] = first_seen_at.try_emplace(e.index, d);
      if (!fresh) flight = std::max(flight, d - it->second);
    }
    if (troopers_fired && flight > 20.0f && w.get<body::Health>(cat)->hp < 100.0f) break;
  }
  EXPECT_TRUE(troopers_fired);
  EXPECT_FALSE(first_seen_at.empty());  // some colonist saw it
  EXPECT_GT(flight, 20.0f);
  EXPECT_LT(w.get<body::Health>(cat)->hp, 100.0f);
  EXPECT_GT(w.resource<units::Director>().contact_ticks, 0u);
}

// A generated turret is powered through its building's Circuit line; with
// the line's roof cell dug away it goes dark at its next staggered tick,
// and not before.
TEST(UnitsInTheGame, ATurretGoesDarkAtTheSearchAfterItsCircuitIsDug) {
  engine::App app = populated_game();
  engine::World& w = app.world();
  std::optional<engine::Entity> turret;
  for (auto [e, u] : w.query<const units::Unit>())
    if (u.kind == UnitKind::Turret && !turret) turret = e;
  ASSERT_TRUE(turret.has_value());
  const units::PowerLink link = *w.get<units::Unit>(*turret)->link;

  // Its first staggered tick finds the power the generator wired.
  while (!units::staggered(*turret, frame(app))) {
  }
  EXPECT_TRUE(w.get<units::Unit>(*turret)->active);

  sim::Sim& s = w.resource<sim::Sim>();
  units::empty_cell(s, link.circuit);
  for (;;) {
    const std::uint64_t t = frame(app);
    if (units::staggered(*turret, t)) break;
    EXPECT_TRUE(w.get<units::Unit>(*turret)->active) << t;
  }
  EXPECT_FALSE(w.get<units::Unit>(*turret)->active);
}

}  // namespace
