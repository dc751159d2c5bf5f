// The Catalyst's chemistry, abilities, ramming and death as systems on a
// generated Small planet, and through the whole game.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game_fixtures.hpp"
#include "headless.hpp"
#include "qv_game/app.hpp"
#include "qv_game/player.hpp"
#include "qv_game/xeno.hpp"
#include "qv_hex/hex.hpp"

namespace {

using player::Vec2;
using qv_matter::Phase;
using qv_sim::cell::material;

bool posted(engine::World& w, std::string_view text) {
  const auto& entries = w.resource<sim::Messages>().entries;
  return std::ranges::any_of(entries, [&](const auto& e) { return e.text == text; });
}

class OnAPlanet : public ::testing::Test {
 protected:
  // Each test gets its own planet: the world is stepped and dug here.
  void SetUp() override {
    sim::Config config;
    config.assets = game_test::SHIPPED_ASSETS;
    config.size = qv_gen::PlanetSize::Small;
    auto made = sim::Sim::create(config, config.seed);
    ASSERT_TRUE(made.has_value()) << made.error();
    w().insert_resource(std::move(*made));
    w().init_resource<sim::Outcome>();
    w().init_resource<sim::Messages>();
    w().init_resource<input::PlayerInput>();
  }

  engine::World& w() { return app_.world(); }
  sim::Sim& game() { return w().resource<sim::Sim>(); }
  input::PlayerInput& in() { return w().resource<input::PlayerInput>(); }
  Vec2 up() { return geom::normalize_or_zero(game().planet.spawn - game().planet.centre()); }
  engine::Entity spawn(Vec2 at) {
    const engine::Entity e = player::spawn_catalyst(w().commands(), at);
    w().apply_commands();
    return e;
  }
  player::Player& player(engine::Entity e) { return *w().get<player::Player>(e); }

  // The first Powder or Solid point below the landing point.
  Vec2 ground() {
    for (float d = 0.0f; d < 1000.0f; d += 1.0f) {
      const Vec2 p = game().planet.spawn - up() * d;
      const qv_matter::Material* m = game().material_at(p.x, p.y);
      if (m != nullptr && (m->phase == Phase::Powder || m->phase == Phase::Solid)) return p;
    }
    ADD_FAILURE() << "no ground below the landing point";
    return game().planet.spawn;
  }

  engine::App app_;
};

TEST_F(OnAPlanet, TheCrucibleReactsEveryTwentiethTickForASingleCatalyst) {
  const engine::Entity e = spawn(game().planet.spawn);
  player(e).stacks = {{game().sand, 10, 1290.0f}};
  game().planet.world.tick = 21;
  engine::run_system<player::crucible_tick>(w());
  EXPECT_EQ(player(e).stacks[0].temperature, 1290.0f);
  game().planet.world.tick = 40;
  engine::run_system<player::crucible_tick>(w());
  EXPECT_FLOAT_EQ(player(e).stacks[0].temperature, 1280.0f);

  const engine::Entity second = spawn(game().planet.spawn);
  player(second).stacks = {{game().sand, 10, 1290.0f}};
  engine::run_system<player::crucible_tick>(w());
  EXPECT_FLOAT_EQ(player(e).stacks[0].temperature, 1280.0f);
  EXPECT_EQ(player(second).stacks[0].temperature, 1290.0f);
}

TEST_F(OnAPlanet, InfestPlantsANodeThatTheCatalystReformsAt) {
  // Hovering ten units above the ground, full of sand.
  const Vec2 at = ground() + up() * 22.0f;
  const engine::Entity e = spawn(at);
  player(e).stacks = {{game().sand, 200, 290.0f}};
  in().infest = true;
  engine::run_system<player::abilities>(w());
  EXPECT_FALSE(in().infest);
  EXPECT_TRUE(posted(w(), "A Xenomass node takes root."));
  EXPECT_EQ(player(e).stacks[0].count, 50u);
  auto node = w().query<const engine::Transform, const xeno::Node>().with<sim::GameEntity>().single();
  ASSERT_TRUE(node);
  const Vec2 n = std::get<1>(*node).translation.xy();
  EXPECT_LT(geom::distance(n, at), 12.0f + 118.0f);

  // Dying: it comes back out above the node, whole and at rest.
  w().get<body::Health>(e)->hp = -5.0f;
  w().get<body::Body>(e)->velocity = Vec2{0.0f, -300.0f};
  engine::run_system<player::death>(w());
  const engine::Transform& tf = *w().get<engine::Transform>(e);
  const Vec2 out = geom::normalize_or_zero(n - game().planet.centre());
  EXPECT_EQ(tf.translation.xy(), n + out * 42.0f);
  EXPECT_EQ(tf.translation.z, player::CATALYST_DEPTH);
  EXPECT_EQ(w().get<body::Body>(e)->velocity, (Vec2{}));
  EXPECT_EQ(w().get<body::Health>(e)->hp, 100.0f);
  EXPECT_EQ(player(e).energy, 50.0f);
  EXPECT_TRUE(player(e).stacks.empty());
  EXPECT_EQ(w().resource<sim::Outcome>(), sim::Outcome::Playing);
  EXPECT_TRUE(posted(w(), "The Catalyst reforms at a Xenomass node."));
}

TEST_F(OnAPlanet, RammingTheGroundBreaksEverySoftSolidOnTheContactSide) {
  const Vec2 at = ground() + up() * 5.0f;  // sunk into the surface
  const engine::Entity e = spawn(at);
  body::Body& b = *w().get<body::Body>(e);
  b.impact_speed = 1000.0f;  // power 250
  b.contact_normal = up();
  const qv_sim::World& cells = game().planet.world;
  const auto& table = game().materials->materials;
  struct Hit {
    std::int32_t col, row;
  };
  std::vector<Hit> soft;
  for (std::int32_t r = 0; r < cells.height; ++r)
    for (std::int32_t c = 0; c < cells.width; ++c) {
      const Vec2 d = qv_hex::cell_center(c, r) - at;
      if (geom::length(d) > 19.0f || geom::dot(d, up()) >= 0.0f) continue;
      const qv_matter::Material& m = table[material(cells.at(c, r))];
      if (m.phase == Phase::Solid && m.hardness <= 249) soft.push_back({c, r});
    }
  ASSERT_FALSE(soft.empty());
  engine::run_system<player::ramming>(w());
  for (const Hit& h : soft) EXPECT_EQ(material(cells.at(h.col, h.row)), game().rubble);
}

// The sand inside `box` around `at`: its centroid, and how many cells.
struct Heap {
  Vec2 centroid;
  std::size_t cells = 0;
};
Heap sand_near(const sim::Sim& s, Vec2 at, float box) {
  const qv_sim::World& cells = s.planet.world;
  Vec2 sum{};
  std::size_t n = 0;
  const qv_hex::CellPos lo = qv_hex::world_to_cell(at.x - box, at.y - box);
  const qv_hex::CellPos hi = qv_hex::world_to_cell(at.x + box, at.y + box);
  for (std::int32_t r = std::max(lo.row, 0); r <= std::min(hi.row, cells.height - 1); ++r)
    for (std::int32_t c = std::max(lo.col, 0); c <= std::min(hi.col, cells.width - 1); ++c) {
      if (material(cells.at(c, r)) != s.sand) continue;
      sum += qv_hex::cell_center(c, r);
      ++n;
    }
  return {n == 0 ? Vec2{} : sum / static_cast<float>(n), n};
}

TEST_F(OnAPlanet, AGravityWellBendsFallingSandTowardIt) {
  // A handful of sand dropped from the sky, twice on the same planet: once
  // as it is, once with a well placed (the E latch) beside its fall. The hex
  // grid lets free sand drift a little sideways, so the free fall is the
  // measure of the bent one.
  const Vec2 u = up();
  const Vec2 right{u.y, -u.x};
  const Vec2 drop = game().planet.spawn + u * 40.0f;
  const auto fall = [&](bool well) {
    qv_sim::World& cells = game().planet.world;
    EXPECT_EQ(sand_near(game(), drop, 100.0f).cells, 0u);
    for (std::int32_t r = 0; r < cells.height; ++r)
      for (std::int32_t c = 0; c < cells.width; ++c)
        if (geom::distance(qv_hex::cell_center(c, r), drop) <= 10.0f) cells.place(c, r, game().sand);
    const Heap start = sand_near(game(), drop, 100.0f);
    if (well) {
      in().gravity_well = true;
      in().cursor_world = drop + right * 60.0f - u * 20.0f;
      engine::run_system<player::abilities>(w());
      EXPECT_EQ(cells.fields.size(), 1u);
    }
    for (int i = 0; i < 20; ++i) cells.step();
    const Heap end = sand_near(game(), drop, 100.0f);
    EXPECT_EQ(end.cells, start.cells);  // all of it still in view
    return end.centroid - start.centroid;
  };
  const Vec2 free = fall(false);
  auto again = sim::Sim::create(sim::Config{.assets = game_test::SHIPPED_ASSETS, .size = qv_gen::PlanetSize::Small},
                                sim::DEFAULT_SEED);
  ASSERT_TRUE(again.has_value());
  w().insert_resource(std::move(*again));
  spawn(game().planet.spawn);
  const Vec2 bent = fall(true);

  EXPECT_LT(geom::dot(free, u), -60.0f);            // it does fall
  EXPECT_GT(geom::dot(bent - free, right), 40.0f);  // toward the well's side
  EXPECT_GT(geom::dot(bent, u), -30.0f);            // and is held up by it
}

// ------------------------------------------------------------- whole game

TEST(InnerLifeInTheGame, ALossIsAnnouncedOnceAndEnterStartsTheNextSeed) {
  game_test::TempDir assets;
  assets.copy_shipped();
  sim::Config config;
  config.assets = assets.path();
  config.seed = 41;
  config.size = qv_gen::PlanetSize::Small;
  auto first = sim::Sim::create(config, config.seed);
  ASSERT_TRUE(first.has_value()) << first.error();
  engine::App app = app::build_app(config, std::move(*first), app::AppOptions{.headless = true});
  engine::World& w = app.world();
  app.update(game_test::FRAME);  // the planet is populated
  ASSERT_TRUE(player::catalyst_position(w).has_value());
  constexpr std::string_view lost = "The Catalyst is destroyed. No node remains. Press Enter for a new seed.";

  // Pressing E places a gravity well through the fixed step.
  auto& keys = w.resource<engine::Keyboard>();
  keys.press(SDL_SCANCODE_E);
  app.update(game_test::FRAME);
  keys.release(SDL_SCANCODE_E);
  EXPECT_EQ(w.resource<sim::Sim>().planet.world.fields.size(), 1u);

  auto catalyst = [&] { return w.query<body::Health, const player::Player>().single(); };
  std::get<1>(*catalyst()).hp = -1.0f;
  app.update(game_test::FRAME);
  ASSERT_EQ(w.resource<sim::Outcome>(), sim::Outcome::Lost);
  ASSERT_TRUE(posted(w, lost));
  // The round stays lost and is not announced again once the message has gone.
  w.resource<sim::Messages>().entries.clear();
  for (int i = 0; i < 5; ++i) app.update(game_test::FRAME);
  EXPECT_EQ(w.resource<sim::Outcome>(), sim::Outcome::Lost);
  EXPECT_FALSE(posted(w, lost));
  EXPECT_EQ(w.resource<sim::Sim>().planet.seed, 41u);

  keys.press(SDL_SCANCODE_RETURN);
  app.update(game_test::FRAME);
  EXPECT_EQ(w.resource<sim::Sim>().planet.seed, 42u);
  EXPECT_EQ(w.resource<sim::Outcome>(), sim::Outcome::Playing);
  auto fresh = catalyst();
  ASSERT_TRUE(fresh);
  EXPECT_EQ(std::get<1>(*fresh).hp, 100.0f);
}

}  // namespace
