// The schedule: start-up once, the stages in frame order, chained sets.
#include "engine/app.hpp"

#include <gtest/gtest.h>

#include <string>

#include "engine/time.hpp"

namespace {

using engine::Stage;
using engine::World;
using std::chrono::nanoseconds;

// Resource string that each marked system appends one character to, so the order in which systems
// ran can be read back as a single string.
struct Trace {
  std::string s;
};
// Each distinct character makes a distinct function, so every registration below is its own
// system.
template <char C>
void mark(World& w) {
  w.resource<Trace>().s += C;
}

// An App whose Trace starts empty, so systems can append to it from the very first frame.
engine::App traced() {
  engine::App app;
  app.init_resource<Trace>();
  return app;
}
const std::string& trace(engine::App& app) { return app.world().resource<Trace>().s; }

// The expected trace puts the stages in this order: Startup, First, PreUpdate, FixedUpdate,
// Update, Render, Last.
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
  // First frame: Startup runs once and FixedUpdate runs once for this delta, giving "SfPFURL".
  app.update(nanoseconds{16'666'667});
  // With no elapsed time, FixedUpdate does not run at all: "fPURL".
  app.update(nanoseconds{0});
  // Twice the delta runs FixedUpdate twice, "FF", and Startup does not run again.
  app.update(nanoseconds{2 * 16'666'667});
  EXPECT_EQ(trace(app),
            "SfPFURL"
            "fPURL"
            "fPFFURL");
}

enum class GameSet : std::uint8_t { Act, Projectiles, Physics, Hazards, Sim, Post };
// Its underlying value equals GameSet::Act, yet the expected trace keeps 'o' out of the Act group,
// so sets are told apart by enum type as well as value.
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
      .configure_sets(fixed, {GameSet::Act, GameSet::Projectiles, GameSet::Physics, GameSet::Hazards, GameSet::Sim,
                              GameSet::Post})
      .add_systems<mark<'y'>>(fixed, GameSet::Physics);  // after the chain was declared
  // Chained sets come first, in chain order: Act (a, b, then c, added later), Projectiles and
  // Hazards (empty), Physics (y, added after the chain), Sim (s, t) and Post (p, q). After them
  // come n and o, which are not in the chain, in the order they were registered.
  app.update(nanoseconds{16'666'667});
  EXPECT_EQ(trace(app), "abcystpqno");
}

TEST(Schedule, LaterChainCallAppendsNewSets) {
  engine::App app = traced();
  // The second call adds only Post, because Act is already chained, giving Sim, Act, Post and so
  // "123", even though the systems were added in the reverse order.
  app.configure_sets(Stage::Update, {GameSet::Sim, GameSet::Act})
      .configure_sets(Stage::Update, {GameSet::Act, GameSet::Post})
      .add_systems<mark<'3'>>(Stage::Update, GameSet::Post)
      .add_systems<mark<'2'>>(Stage::Update, GameSet::Act)
      .add_systems<mark<'1'>>(Stage::Update, GameSet::Sim);
  app.update(nanoseconds{0});
  EXPECT_EQ(trace(app), "123");
}

// Setting the AppExit status is what makes run() return; the 3 comes back as run's result.
void quit(World& w) { w.resource<engine::AppExit>().status = 3; }

TEST(Schedule, RunEndsWithTheRequestedStatus) {
  engine::App app = traced();
  // quit runs after mark<'U'> in the same frame, and the trace shows that no second frame follows.
  app.add_systems<mark<'U'>, quit>(Stage::Update);
  EXPECT_EQ(app.run(), 3);
  EXPECT_EQ(trace(app), "U");
}

// ---------------------------------------------------------------------------
// Typed parameters

}  // namespace

// Named, so the names the systems get do not depend on how a compiler spells
// an anonymous namespace.
namespace params {

// Used only to check how a set's name is printed: "params::Set(0)".
enum class Set : std::uint8_t { Only };
template <char C>
void note(engine::World& w) {
  w.resource<Trace>().s += C;
}
struct Score {
  int value = 0;
};
// Never inserted into any world here, so Res<Missing> fails the check while OptRes<Missing> is
// simply empty.
struct Missing {};
struct Tag {};
struct Hp {
  int value = 0;
};

// Reads one resource, writes another, walks a filtered query and queues a spawn.
void tally(engine::Res<Trace> trace, engine::ResMut<Score> score, engine::Query<Hp> hps,
           engine::OptRes<Missing> missing, engine::Commands& commands) {
  // Only Hp entities that also carry Tag are visited. With a trace of "ab", Hp{5} adds 5 + 2 and
  // Hp{1} adds 1 + 2.
  for (auto [e, hp] : hps.with<Tag>()) {
    score->value += hp.value + static_cast<int>(trace->s.size());
    hp.value = 0;
  }
  // Missing is absent, so every run queues one spawn; it takes effect only after the system
  // returns.
  if (!missing) commands.spawn(Hp{100});
}
void needs_missing(engine::Res<Missing>) {}
void whole_world(engine::World& w) { w.resource<Score>().value += 1000; }

}  // namespace params

namespace {

using namespace params;

TEST(Systems, ParametersAreFetchedFromTheWorld) {
  engine::App app = traced();
  app.world().resource<Trace>().s = "ab";
  app.init_resource<Score>();
  app.world().spawn(Hp{5}, Tag{});
  app.world().spawn(Hp{7});  // no Tag: filtered out
  app.world().spawn(Hp{1}, Tag{});
  app.add_systems<tally, whole_world>(Stage::Update);
  app.update(nanoseconds{0});
  // 7 + 3 from tally plus 1000 from whole_world gives 1010; Hp{7} has no Tag and is skipped.
  EXPECT_EQ(app.world().resource<Score>().value, (5 + 2) + (1 + 2) + 1000);
  // The queued spawn landed after the system returned.
  EXPECT_EQ(app.world().query<Hp>().count(), 4u);
}

TEST(Systems, NamesComeFromTheFunctions) {
  engine::App app = traced();
  app.add_systems<tally, note<'x'>>(Stage::Update, Set::Only)
      .add_systems(Stage::Last, {engine::system<whole_world>("custom name")});
  const std::vector<engine::StagePlan> plan = app.plan();
  // plan() is indexed by the Stage's underlying value. Both systems share Set::Only, so they form
  // one group, listed in registration order.
  const auto& update = plan[static_cast<std::size_t>(Stage::Update)].groups;
  ASSERT_EQ(update.size(), 1u);
  EXPECT_EQ(update[0].systems[0], "params::tally");
  EXPECT_EQ(update[0].systems[1], "params::note<'x'>");
  EXPECT_EQ(update[0].set, "params::Set(0)");
  // A name passed to system() replaces the one taken from the function.
  EXPECT_EQ(plan[static_cast<std::size_t>(Stage::Last)].groups[0].systems[0], "custom name");
}

TEST(Systems, AMissingResourceIsReportedByTheSystemsNameAtStart) {
  engine::App app = traced();
  app.add_systems<mark<'U'>, needs_missing>(Stage::Update);
  // check() reports the first unmet resource as an error string without running anything.
  const auto checked = app.check();
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error(),
            "system params::needs_missing needs resource params::Missing, which "
            "the app does not have");
  // Running the frame anyway aborts the process with the same message.
  EXPECT_DEATH(app.update(nanoseconds{0}), "system .*needs_missing needs resource .*Missing");
  // Optional resources are not required.
  engine::App fine = traced();
  // tally passes the check: Trace and Score exist, and its Missing is only optional.
  fine.init_resource<Score>().add_systems<tally>(Stage::Update);
  EXPECT_TRUE(fine.check().has_value());
}

}  // namespace
