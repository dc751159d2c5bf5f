// The player systems on a generated planet: the Catalyst as spawned, and
// every system acting only while exactly one Catalyst exists.
#include <gtest/gtest.h>

#include <memory>

#include "headless.hpp"
#include "qv_game/app.hpp"
#include "qv_game/player.hpp"
#include "qv_hex/hex.hpp"

namespace {

using player::Vec2;

// Builds the planet once for the whole suite and lends it to each test. SetUp moves the Sim into a
// fresh App and TearDown moves it back, so generation is paid for once. Anything a test changes in
// the Sim is still there for the next test.
class PlayerSystems : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sim::Config config;
    config.assets = QV_SOURCE_ASSETS;
    config.size = qv_gen::PlanetSize::Small;
    auto made = sim::Sim::create(config, config.seed);
    // A failed generation stops the suite here with the error text, before game_ is set.
    ASSERT_TRUE(made.has_value()) << made.error();
    game_ = new sim::Sim(std::move(*made));
  }
  static void TearDownTestSuite() {
    delete game_;
    game_ = nullptr;
  }
  void SetUp() override {
    // After this move, game_ holds a moved-from Sim until TearDown returns it.
    app_.insert_resource(std::move(*game_));
    // Every other resource, and every entity, lives in this test's fresh app_, so input flags,
    // Catalysts and drawn shapes never carry over between tests.
    app_.init_resource<sim::Outcome>().init_resource<sim::Messages>();
    app_.init_resource<input::DebugView>().init_resource<input::PlayerInput>().init_resource<engine::Shapes>();
  }
  // gtest calls TearDown before the fixture's destructor, so the Sim is taken back while app_
  // still holds it.
  void TearDown() override { *game_ = std::move(w().resource<sim::Sim>()); }

  engine::World& w() { return app_.world(); }
  const sim::Sim& game() { return w().resource<sim::Sim>(); }
  input::PlayerInput& in() { return w().resource<input::PlayerInput>(); }
  // spawn_catalyst only queues commands; applying them at once makes the entity visible to the
  // get, has and query calls that follow.
  engine::Entity spawn(Vec2 at) {
    const engine::Entity e = player::spawn_catalyst(w().commands(), at);
    w().apply_commands();
    return e;
  }

  static sim::Sim* game_;
  engine::App app_;
};

sim::Sim* PlayerSystems::game_ = nullptr;

TEST_F(PlayerSystems, TheCatalystAsItLands) {
  // Every value checked below is a starting value set by spawn_catalyst, so changing one of its
  // defaults means changing the matching expectation.
  const engine::Entity e = spawn(game().planet.spawn);
  const auto* tf = w().get<engine::Transform>(e);
  ASSERT_TRUE(tf);
  EXPECT_EQ(tf->translation, (engine::Vec3{game().planet.spawn.x, game().planet.spawn.y, 5.0f}));
  EXPECT_EQ(tf->roll, 0.0f);
  const auto* b = w().get<body::Body>(e);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->velocity, (Vec2{}));
  EXPECT_EQ(b->thrust, (Vec2{}));
  EXPECT_EQ(b->contact_normal, (Vec2{}));
  EXPECT_EQ(b->radius, 12.0f);
  EXPECT_EQ(b->mass, 1.0f);
  EXPECT_EQ(b->gravity_scale, 1.0f);
  EXPECT_EQ(b->air_drag, 1.2f);
  EXPECT_EQ(b->liquid_drag, 4.0f);
  EXPECT_EQ(b->impact_speed, 0.0f);
  EXPECT_FALSE(b->pass_through || b->grounded || b->in_liquid);
  const auto* h = w().get<body::Health>(e);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->hp, 100.0f);
  EXPECT_EQ(h->max_hp, 100.0f);
  EXPECT_EQ(h->armor, 0.0f);
  EXPECT_EQ(h->heat_tolerance, 600.0f);
  EXPECT_TRUE(h->organic);
  EXPECT_FALSE(h->mechanical);
  EXPECT_EQ(*w().get<body::Faction>(e), body::Faction::Catalyst);
  EXPECT_TRUE(w().has<sim::GameEntity>(e));
  const auto* p = w().get<player::Player>(e);
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->stacks.empty());
  EXPECT_FALSE(p->last_reaction.has_value());
  EXPECT_EQ(p->tier, 0u);
  EXPECT_EQ(p->absorbed_total, 0u);
  EXPECT_EQ(p->selected, 0u);
  EXPECT_TRUE(p->codex.empty());
  EXPECT_EQ(p->energy, 100.0f);
  EXPECT_EQ(p->max_energy, 100.0f);
  EXPECT_EQ(p->dash_cooldown, 0.0f);
  EXPECT_EQ(p->mass_factor, 1.0f);
  EXPECT_FALSE(p->hidden);
}

TEST_F(PlayerSystems, ControlPushesPlanetUpOnlyForASingleCatalyst) {
  // catalyst_position answers only when exactly one Catalyst exists: none here, one after the
  // spawn, and none again once a second is added.
  EXPECT_FALSE(player::catalyst_position(w()).has_value());
  const Vec2 at = game().planet.spawn;
  const engine::Entity e = spawn(at);
  ASSERT_EQ(player::catalyst_position(w()), std::optional<Vec2>{at});

  // A screen-up input becomes thrust of 520 along the planet's up at the spawn point, the unit
  // vector from the planet centre to the Catalyst.
  in().move_dir = Vec2{0.0f, 1.0f};
  engine::run_system<player::control>(w());
  const Vec2 up = geom::normalize_or_zero(at - game().planet.centre());
  const Vec2 thrust = w().get<body::Body>(e)->thrust;
  EXPECT_NEAR(thrust.x, 520.0f * up.x, 1e-3f);
  EXPECT_NEAR(thrust.y, 520.0f * up.y, 1e-3f);

  // A second Catalyst: control, drawing and the codex all stand still.
  const engine::Entity second = spawn(at + Vec2{50.0f, 0.0f});
  EXPECT_FALSE(player::catalyst_position(w()).has_value());
  // The dash flag and a cursor on ground would give control and observe work to do. With two
  // Catalysts the flag must stay set, no shape may be drawn and no codex may grow.
  in().dash = true;
  in().cursor_world = game().planet.centre();  // deep inside the planet: some ground
  engine::run_system<player::control>(w());
  engine::run_system<player::observe>(w());
  engine::run_system<player::draw_player>(w());
  EXPECT_TRUE(in().dash);
  EXPECT_EQ(w().resource<engine::Shapes>().count(), 0u);
  EXPECT_EQ(w().get<body::Body>(second)->thrust, (Vec2{}));
  // Checks both Catalysts, since a system that ignored the count could have acted on either one.
  for (auto [entity, p] : w().query<const player::Player>()) EXPECT_TRUE(p.codex.empty());
}

TEST_F(PlayerSystems, ObserveAddsTheMaterialUnderTheCursor) {
  const engine::Entity e = spawn(game().planet.spawn);
  // The planet's centre is CoreMatter; the landing point's sky is Air.
  in().cursor_world = game().planet.centre();
  // The codex is a set, so observing the core and then the sky yields exactly these two ids
  // whatever the order.
  engine::run_system<player::observe>(w());
  in().cursor_world = game().planet.spawn;
  engine::run_system<player::observe>(w());
  const std::set<qv_matter::MaterialId> expect = {game().core_matter, game().air};
  EXPECT_EQ(w().get<player::Player>(e)->codex, expect);
  // Outside the world nothing is seen.
  in().cursor_world = Vec2{-100.0f, -100.0f};
  // An out-of-world cursor leaves the codex unchanged.
  engine::run_system<player::observe>(w());
  EXPECT_EQ(w().get<player::Player>(e)->codex, expect);
}

TEST_F(PlayerSystems, DrawPlayerDrawsTheSingleCatalyst) {
  spawn(game().planet.spawn);
  engine::run_system<player::draw_player>(w());
  const engine::Shapes& shapes = w().resource<engine::Shapes>();
  ASSERT_EQ(shapes.count(), 3u);  // body, integrity, aim
  // The body outline is drawn first, so its colour is checked on polyline 0.
  EXPECT_EQ(shapes.polylines()[0].color, player::BODY_COLOR);
}

}  // namespace

namespace {

// The whole game: the keys reach control in the fixed step.
TEST(PlayerInTheGame, HoldingWPushesPlanetUpAndADashIsTakenOnce) {
  sim::Config config;
  config.assets = QV_SOURCE_ASSETS;
  config.size = qv_gen::PlanetSize::Small;
  auto made = sim::Sim::create(config, config.seed);
  ASSERT_TRUE(made.has_value()) << made.error();
  // build_app supplies the systems, so this test drives keys on the Keyboard resource instead of
  // writing PlayerInput directly.
  engine::App app = app::build_app(config, std::move(*made), app::AppOptions{true});
  app.update(game_test::FRAME);  // the planet is populated
  engine::World& w = app.world();
  ASSERT_TRUE(player::catalyst_position(w).has_value());

  auto& keys = w.resource<engine::Keyboard>();
  keys.press(SDL_SCANCODE_W);
  keys.press(SDL_SCANCODE_SPACE);
  // One frame with W and Space held: the fixed step turns them into thrust and a dash.
  app.update(game_test::FRAME);
  keys.release(SDL_SCANCODE_SPACE);
  EXPECT_FALSE(w.resource<input::PlayerInput>().dash);  // taken by the fixed step
  // single() yields nothing unless exactly one entity matches, and the ASSERT turns that into a
  // failure.
  auto one = w.query<const engine::Transform, const body::Body, const player::Player>().single();
  ASSERT_TRUE(one);
  const auto& [e, tf, b, p] = *one;
  const Vec2 up = geom::normalize_or_zero(tf.translation.xy() - w.resource<sim::Sim>().planet.centre());
  // Up is taken from the Catalyst's position after the frame; 519 leaves room for rounding below
  // the 520 thrust seen in the fixture test.
  EXPECT_GT(geom::dot(b.thrust, up), 519.0f);
  EXPECT_LT(p.energy, 100.0f);  // the dash was paid for
  EXPECT_GT(p.dash_cooldown, 0.0f);
}

}  // namespace
