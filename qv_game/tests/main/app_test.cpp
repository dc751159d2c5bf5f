// The whole App as main assembles it, stepped headless frame by frame.
#include "qv_game/app.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "game_fixtures.hpp"
#include "headless.hpp"
#include "qv_game/player.hpp"
#include "qv_game/sim.hpp"

namespace {

using namespace game_test;
using namespace std::chrono_literals;

constexpr std::uint64_t SEED = 31;

class GameApp : public testing::Test {
 protected:
  // A Small planet keeps the restarts quick; the assets are a private copy so
  // a test may break them between two planets.
  void SetUp() override {
    assets_.copy_shipped();
    sim::Config config;
    config.assets = assets_.path();
    config.seed = SEED;
    config.size = qv_gen::PlanetSize::Small;
    auto first = sim::Sim::create(config, config.seed);
    ASSERT_TRUE(first.has_value()) << first.error();
    app_.emplace(app::build_app(config, std::move(*first), app::AppOptions{.headless = true}));
  }

  engine::World& world() { return app_->world(); }
  sim::Sim& current() { return world().resource<sim::Sim>(); }
  sim::Outcome& outcome() { return world().resource<sim::Outcome>(); }
  sim::Conquest& conquest() { return world().resource<sim::Conquest>(); }
  bool spawned() { return world().resource<sim::Spawned>().value; }
  std::uint64_t tick() { return current().planet.world.tick; }
  void frame() { app_->update(FRAME); }
  void press_enter() {
    auto& keys = world().resource<engine::Keyboard>();
    keys.release(SDL_SCANCODE_RETURN);
    keys.press(SDL_SCANCODE_RETURN);
  }
  bool has_message(const std::string& text) {
    const auto& entries = world().resource<sim::Messages>().entries;
    return std::ranges::any_of(entries, [&](const auto& e) { return e.text == text; });
  }

  TempDir assets_;
  std::optional<engine::App> app_;
};

TEST_F(GameApp, AssemblyOpensTheWindowWithTheGameClocks) {
  frame();
  EXPECT_EQ(world().resource<engine::Window>().title, "Quorvantis");
  EXPECT_EQ(world().resource<engine::ClearColor>().color, engine::Color::srgb(0.01f, 0.01f, 0.03f, 1.0f));
  EXPECT_EQ(world().resource<engine::FixedTime>().timestep, 16'666'667ns);
  EXPECT_EQ(world().resource<engine::VirtualTime>().max_delta, 100'000'000ns);
  EXPECT_EQ(world().resource<sim::Config>().seed, SEED);
  EXPECT_EQ(outcome(), sim::Outcome::Playing);
  // The first frame populates the planet and announces the landing.
  EXPECT_TRUE(world().resource<sim::Spawned>().value);
  ASSERT_EQ(world().resource<sim::Messages>().entries.size(), 1u);
  EXPECT_EQ(world().resource<sim::Messages>().entries[0].text, "The Catalyst has landed. Consume. Combine. Conquer.");
}

TEST_F(GameApp, OneWorldStepPerFixedStepAndTheFirstScanAtTick121) {
  ASSERT_EQ(tick(), 20u);  // the generator's settling steps
  frame();
  EXPECT_EQ(tick(), 21u);
  app_->update(200ms);  // a stall: the virtual clock lets at most six steps through
  EXPECT_LE(tick(), 27u);
  EXPECT_GE(tick(), 26u);
  for (int guard = 0; tick() < 120 && guard < 200; ++guard) frame();
  ASSERT_EQ(tick(), 120u);
  EXPECT_EQ(conquest(), sim::Conquest{});
  frame();
  ASSERT_EQ(tick(), 121u);
  const sim::Conquest q = conquest();
  EXPECT_GT(q.core_initial, 0u);
  EXPECT_EQ(q.core, q.core_initial);
  EXPECT_GT(q.matter_initial, q.core_initial);
  EXPECT_GE(q.human_initial, 1u);
  EXPECT_EQ(outcome(), sim::Outcome::Playing);
}

TEST_F(GameApp, WinThenEnterStartsTheNextSeed) {
  // Enter while playing does nothing.
  press_enter();
  frame();
  ASSERT_EQ(current().planet.seed, SEED);

  for (int i = 0; i < 3; ++i) world().spawn(sim::GameEntity{});
  const engine::Entity keeper = world().spawn_empty();  // camera-like: not part of the planet
  ASSERT_TRUE(spawned());
  std::vector<engine::Entity> old;
  for (auto [e] : world().query<>().with<sim::GameEntity>()) old.push_back(e);

  // Force the win through the real scan: a first count far above today's core.
  conquest().core_initial = 1'000'000'000;
  current().planet.world.tick = 120;
  frame();
  ASSERT_EQ(outcome(), sim::Outcome::Won);
  ASSERT_TRUE(has_message("THE CORE IS OURS. The planet is consumed."));

  press_enter();
  frame();
  EXPECT_EQ(current().planet.seed, SEED + 1);
  EXPECT_EQ(current().planet_number, 1u);
  EXPECT_EQ(world().resource<sim::Config>().seed, SEED);
  // The old planet's entities are gone; the same frame populated the new one.
  for (engine::Entity e : old) EXPECT_FALSE(world().is_alive(e));
  EXPECT_TRUE(world().is_alive(keeper));
  EXPECT_EQ(outcome(), sim::Outcome::Playing);
  EXPECT_EQ(conquest(), sim::Conquest{});
  EXPECT_TRUE(spawned());
  EXPECT_EQ(world().query<const player::Player>().count(), 1u);
  EXPECT_TRUE(has_message("A new seed falls toward planet #32."));
  EXPECT_TRUE(has_message("THE CORE IS OURS. The planet is consumed."));  // old messages run out their time

  // Enter still held after the next round ends: no second restart.
  outcome() = sim::Outcome::Lost;
  frame();
  EXPECT_EQ(current().planet.seed, SEED + 1);
  press_enter();
  frame();
  EXPECT_EQ(current().planet.seed, SEED + 2);
  EXPECT_EQ(current().planet_number, 2u);
}

TEST_F(GameApp, RestartWrapsTheSeed) {
  current().planet.seed = UINT64_MAX;
  outcome() = sim::Outcome::Lost;
  press_enter();
  frame();
  EXPECT_EQ(current().planet.seed, 0u);
  EXPECT_TRUE(has_message("A new seed falls toward planet #0."));
}

TEST_F(GameApp, FailedRestartKeepsEverything) {
  frame();
  const engine::Entity node = world().spawn(sim::GameEntity{});
  outcome() = sim::Outcome::Lost;
  world().resource<sim::Spawned>().value = true;
  conquest() =
      sim::Conquest{.xenomass = 1, .core_initial = 2, .core = 3, .human_initial = 4, .human = 5, .matter_initial = 6};
  const sim::Conquest before = conquest();
  const std::uint64_t tick_before = tick();

  // The data files change under the running game: the table no longer loads.
  const std::string materials = read_file(assets_ / "materials.ron");
  write_file(assets_ / "reactions.ron", "[ReactionDef(a: \"Nothing\")]");
  const auto expected = qv_matter::MaterialTable::load(materials, "[ReactionDef(a: \"Nothing\")]");
  ASSERT_FALSE(expected.has_value());

  press_enter();
  frame();
  EXPECT_TRUE(has_message("failed to generate planet: " + expected.error()));
  EXPECT_EQ(current().planet.seed, SEED);
  EXPECT_EQ(current().planet_number, 0u);
  EXPECT_EQ(tick(), tick_before + 1);  // the old planet stepped on
  EXPECT_EQ(outcome(), sim::Outcome::Lost);
  EXPECT_TRUE(spawned());
  EXPECT_EQ(conquest(), before);
  EXPECT_TRUE(world().is_alive(node));

  // Mended, the next Enter tries the same seed again and succeeds.
  write_file(assets_ / "reactions.ron", read_file(SHIPPED_ASSETS / "reactions.ron"));
  press_enter();
  frame();
  EXPECT_EQ(current().planet.seed, SEED + 1);
  EXPECT_EQ(current().planet_number, 1u);
  EXPECT_FALSE(world().is_alive(node));
}

}  // namespace
