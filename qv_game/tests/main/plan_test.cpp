// The whole schedule the game's plugins build, pinned: a plugin registered
// in the wrong order or set fails here instead of changing the game quietly.
#include <gtest/gtest.h>

#include "game_fixtures.hpp"
#include "qv_game/app.hpp"

namespace {

TEST(Plan, TheGameRunsItsSystemsInThisOrder) {
  game_test::TempDir assets;
  assets.copy_shipped();
  sim::Config config;
  config.assets = assets.path();
  config.size = qv_gen::PlanetSize::Small;
  // ASSERT rather than EXPECT: on failure the test stops here, before `*first` is dereferenced
  // below.
  auto first = sim::Sim::create(config, 31);
  ASSERT_TRUE(first.has_value()) << first.error();
  // The sim is moved into the app. Headless mode lets the schedule be built without opening a
  // window.
  engine::App app = app::build_app(config, std::move(*first), app::AppOptions{.headless = true});
  // check() runs a second time only to fetch the error text, because gtest evaluates the streamed
  // message just on failure.
  EXPECT_TRUE(app.check().has_value()) << app.check().error();
  // An exact text match, including the trailing newline: each stage is followed by its sets in
  // order, with "-" marking systems outside any set.
  EXPECT_EQ(app.plan_text(), R"(Startup
  -: camera::spawn_camera, hud::setup
First
  -: engine::read_events, engine::measure_frame_time
PreUpdate
  -: input::gather
FixedUpdate
  Act: player::control, player::absorb_emit, player::abilities, player::crucible_tick, units::ai
  Projectiles: projectile::step_projectiles
  Physics: body::physics
  Hazards: body::hazards
  Sim: sim::step_sim, sim::scan_conquest
  Post: player::ramming, player::death, units::deaths, units::director, xeno::spread
Update
  -: sim::tick_messages, sim::restart, camera::follow, render::update_chunks, render::debug_overlay, projectile::draw_projectiles, player::observe, player::draw_player, units::spawn_run, units::draw_units, xeno::draw_nodes, hud::update
Render
  -: engine::draw_frame
Last
  -: engine::end_input_frame
)");
}

}  // namespace
