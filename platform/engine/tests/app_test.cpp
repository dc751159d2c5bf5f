// The schedule: start-up once, the stages in frame order, chained sets.
#include "engine/app.hpp"

#include <gtest/gtest.h>

#include <string>

#include "engine/time.hpp"

namespace {

using engine::Stage;
using engine::World;
using std::chrono::nanoseconds;

struct Trace {
  std::string s;
};
template <char C>
void mark(World& w) {
  w.resource<Trace>().s += C;
}

engine::App traced() {
  engine::App app;
  app.init_resource<Trace>();
  return app;
}
const std::string& trace(engine::App& app) { return app.world().resource<Trace>().s; }

TEST(Schedule, StartupOnceThenStagesInFrameOrder) {
  engine::App app = traced();
  // Registered out of frame order on purpose.
  app.add_systems(Stage::Render, mark<'R'>)
      .add_systems(Stage::Update, mark<'U'>)
      .add_systems(Stage::FixedUpdate, mark<'F'>)
      .add_systems(Stage::PreUpdate, mark<'P'>)
      .add_systems(Stage::Startup, mark<'S'>)
      .add_systems(Stage::Last, mark<'L'>)
      .add_systems(Stage::First, mark<'f'>);
  app.update(nanoseconds{16'666'667});
  app.update(nanoseconds{0});
  app.update(nanoseconds{2 * 16'666'667});
  EXPECT_EQ(trace(app), "SfPFURL" "fPURL" "fPFFURL");
}

enum class GameSet : std::uint8_t { Act, Projectiles, Physics, Hazards, Sim, Post };
enum class OtherSet : std::uint8_t { Act };  // same value, different set

TEST(Schedule, ChainedSetsRunInChainOrderAndSystemsInRegistrationOrder) {
  engine::App app = traced();
  const Stage fixed = Stage::FixedUpdate;
  app.add_systems(fixed, GameSet::Post, {mark<'p'>, mark<'q'>})
      .add_systems(fixed, mark<'n'>)  // in no set
      .add_systems(fixed, GameSet::Act, {mark<'a'>, mark<'b'>})
      .add_systems(fixed, OtherSet::Act, mark<'o'>)  // never chained
      .add_systems(fixed, GameSet::Sim, {mark<'s'>, mark<'t'>})
      .add_systems(fixed, GameSet::Act, mark<'c'>)
      .configure_sets(fixed, {GameSet::Act, GameSet::Projectiles, GameSet::Physics, GameSet::Hazards,
                              GameSet::Sim, GameSet::Post})
      .add_systems(fixed, GameSet::Physics, mark<'y'>);  // after the chain was declared
  app.update(nanoseconds{16'666'667});
  EXPECT_EQ(trace(app), "abcystpqno");
}

TEST(Schedule, LaterChainCallAppendsNewSets) {
  engine::App app = traced();
  app.configure_sets(Stage::Update, {GameSet::Sim, GameSet::Act})
      .configure_sets(Stage::Update, {GameSet::Act, GameSet::Post})
      .add_systems(Stage::Update, GameSet::Post, mark<'3'>)
      .add_systems(Stage::Update, GameSet::Act, mark<'2'>)
      .add_systems(Stage::Update, GameSet::Sim, mark<'1'>);
  app.update(nanoseconds{0});
  EXPECT_EQ(trace(app), "123");
}

void quit(World& w) { w.resource<engine::AppExit>().status = 3; }

TEST(Schedule, RunEndsWithTheRequestedStatus) {
  engine::App app = traced();
  app.add_systems(Stage::Update, {mark<'U'>, quit});
  EXPECT_EQ(app.run(), 3);
  EXPECT_EQ(trace(app), "U");
}

}  // namespace
