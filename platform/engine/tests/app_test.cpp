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
  app.add_systems<mark<'R'>>(Stage::Render)
      .add_systems<mark<'U'>>(Stage::Update)
      .add_systems<mark<'F'>>(Stage::FixedUpdate)
      .add_systems<mark<'P'>>(Stage::PreUpdate)
      .add_systems<mark<'S'>>(Stage::Startup)
      .add_systems<mark<'L'>>(Stage::Last)
      .add_systems<mark<'f'>>(Stage::First);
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
  app.add_systems<mark<'p'>, mark<'q'>>(fixed, GameSet::Post)
      .add_systems<mark<'n'>>(fixed)  // in no set
      .add_systems<mark<'a'>, mark<'b'>>(fixed, GameSet::Act)
      .add_systems<mark<'o'>>(fixed, OtherSet::Act)  // never chained
      .add_systems<mark<'s'>, mark<'t'>>(fixed, GameSet::Sim)
      .add_systems<mark<'c'>>(fixed, GameSet::Act)
      .configure_sets(fixed, {GameSet::Act, GameSet::Projectiles, GameSet::Physics, GameSet::Hazards,
                              GameSet::Sim, GameSet::Post})
      .add_systems<mark<'y'>>(fixed, GameSet::Physics);  // after the chain was declared
  app.update(nanoseconds{16'666'667});
  EXPECT_EQ(trace(app), "abcystpqno");
}

TEST(Schedule, LaterChainCallAppendsNewSets) {
  engine::App app = traced();
  app.configure_sets(Stage::Update, {GameSet::Sim, GameSet::Act})
      .configure_sets(Stage::Update, {GameSet::Act, GameSet::Post})
      .add_systems<mark<'3'>>(Stage::Update, GameSet::Post)
      .add_systems<mark<'2'>>(Stage::Update, GameSet::Act)
      .add_systems<mark<'1'>>(Stage::Update, GameSet::Sim);
  app.update(nanoseconds{0});
  EXPECT_EQ(trace(app), "123");
}

void quit(World& w) { w.resource<engine::AppExit>().status = 3; }

TEST(Schedule, RunEndsWithTheRequestedStatus) {
  engine::App app = traced();
  app.add_systems<mark<'U'>, quit>(Stage::Update);
  EXPECT_EQ(app.run(), 3);
  EXPECT_EQ(trace(app), "U");
}

}  // namespace
