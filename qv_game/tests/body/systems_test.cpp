// The body systems in the fixed step of an App, on a hand-made world.
#include <gtest/gtest.h>

#include <array>
#include <chrono>

#include "body/cell_world.hpp"
#include "headless.hpp"
#include "qv_game/body.hpp"
#include "qv_game/sim.hpp"

namespace {

using body::Body;
using body::Health;
using body::Vec2;
using body_test::CellWorld;

// A Sim around a hand-made world: air at 1000 K everywhere, nothing awake,
// so the world's step only counts ticks.
sim::Sim hot_air_sim() {
  CellWorld w;
  w.fill(w.id("Air"), 1000);
  w.world.tick = 20;
  auto table = w.world.materials;
  qv_gen::Planet planet{
      .world = std::move(w.world), .surface = {}, .biomes = {}, .towns = {}, .natives = {}, .seed = 0, .spawn = {}};
  return sim::Sim{.planet = std::move(planet), .materials = std::move(table)};
}

Body falling(float radius) {
  Body b;
  b.radius = radius;
  b.gravity_scale = 1.0f;
  return b;
}

Health fresh() {
  Health h;
  h.hp = 100.0f;
  h.max_hp = 100.0f;
  h.heat_tolerance = 400.0f;
  return h;
}

class BodySystems : public testing::Test {
 protected:
  void SetUp() override {
    engine::FixedTime fixed;
    fixed.timestep = game_test::FRAME;
    // What SimPlugin's systems need besides the planet.
    app_.insert_resource(fixed)
        .insert_resource(hot_air_sim())
        .init_resource<engine::Keyboard>()
        .init_resource<sim::Config>();
    app_.add_plugins(sim::SimPlugin{}, body::BodyPlugin{});
  }
  engine::World& world() { return app_.world(); }
  std::uint64_t tick() { return world().resource<sim::Sim>().planet.world.tick; }

  engine::App app_;
};

TEST_F(BodySystems, EveryFixedStepMovesAndHurtsBodiesWhateverTheOutcome) {
  world().resource<sim::Outcome>() = sim::Outcome::Lost;
  const engine::Entity e = world().spawn(engine::Transform::from_xyz(254.0f, 200.0f, 7.5f), falling(12.0f), fresh(),
                                         body::Faction::Human, sim::GameEntity{});
  app_.update(game_test::FRAME);
  ASSERT_EQ(tick(), 21u);

  const auto& t = *world().get<engine::Transform>(e);
  EXPECT_LT(t.translation.y, 200.0f);
  EXPECT_EQ(t.translation.z, 7.5f);  // the depth is the spawner's
  EXPECT_LT(world().get<Body>(e)->velocity.y, 0.0f);
  EXPECT_FLOAT_EQ(world().get<Health>(e)->hp, 100.0f - 0.54f);
}

TEST_F(BodySystems, BodiesWithoutHealthStillMove) {
  const engine::Entity e = world().spawn(engine::Transform::from_xyz(254.0f, 200.0f, 0.0f), falling(12.0f));
  app_.update(game_test::FRAME);
  EXPECT_LT(world().get<engine::Transform>(e)->translation.y, 200.0f);
}

TEST_F(BodySystems, HazardsSeeTheTickBeforeTheWorldSteps) {
  // A small body first in the walk is sampled on even ticks: at the frames
  // that start at ticks 20 and 22, not at 21.
  const engine::Entity e = world().spawn(engine::Transform::from_xyz(254.0f, 200.0f, 0.0f), falling(5.0f), fresh());
  const float per_sample = 2.0f * 0.54f;
  const std::array<float, 3> want{100.0f - per_sample, 100.0f - per_sample, 100.0f - 2.0f * per_sample};
  for (float hp : want) {
    app_.update(game_test::FRAME);
    EXPECT_FLOAT_EQ(world().get<Health>(e)->hp, hp) << "after tick " << tick();
  }
}

TEST_F(BodySystems, TheAlternationCountsEveryBodyOfTheWalk) {
  // small, large, small, small: positions 0, 1, 2, 3 in the walk, whether
  // sampled or not, so the small ones at 0 and 2 go on even ticks and the
  // one at 3 on odd ticks. The large one goes every tick.
  const std::array<float, 4> radii{5.0f, 12.0f, 5.0f, 5.0f};
  std::array<engine::Entity, 4> bodies;
  for (std::size_t i = 0; i < radii.size(); ++i)
    bodies[i] = world().spawn(engine::Transform::from_xyz(254.0f, 200.0f, 0.0f), falling(radii[i]), fresh());

  const auto hurt = [&] {
    std::array<bool, 4> out{};
    for (std::size_t i = 0; i < bodies.size(); ++i) {
      Health& h = *world().get<Health>(bodies[i]);
      out[i] = h.hp < 100.0f;
      h.hp = 100.0f;
    }
    return out;
  };
  world().resource<sim::Sim>().planet.world.tick = 40;
  engine::run_system<body::hazards>(world());
  EXPECT_EQ(hurt(), (std::array<bool, 4>{true, true, true, false}));
  world().resource<sim::Sim>().planet.world.tick = 41;
  engine::run_system<body::hazards>(world());
  EXPECT_EQ(hurt(), (std::array<bool, 4>{false, true, false, true}));
}

}  // namespace
