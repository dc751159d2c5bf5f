/*
 * Tests two measurement resources driven by App::update. FrameTimeDiagnosticsPlugin turns each
 * frame's delta into an fps value, keeps a bounded history, and updates a smoothed average that
 * starts from the first nonzero delta. SystemTimes, once inserted, collects each system's wall
 * time under the system's name, including every fixed step and the renderer's own systems. Timing
 * happens only while the resource exists, and a system may remove it mid-frame.
 */
#include "engine/diagnostics.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "engine/app.hpp"
#include "engine/render.hpp"
#include "headless.hpp"

namespace {

using std::chrono::nanoseconds;

TEST(FrameTimeDiagnostics, SmoothedFpsFromTheFirstMeasuredFrame) {
  engine::App app;
  app.add_plugins(engine::FrameTimeDiagnosticsPlugin{});
  const auto& d = app.world().resource<engine::Diagnostics>();
  // Before any frame, no fps value exists.
  EXPECT_FALSE(d.smoothed("fps"));
  app.update(nanoseconds{0});  // nothing to measure yet
  EXPECT_FALSE(d.smoothed("fps"));

  app.update(nanoseconds{10'000'000});
  // The first measurement seeds the smoothed value directly: 1 s / 10 ms = 100.
  EXPECT_DOUBLE_EQ(*d.smoothed("fps"), 100.0);
  app.update(nanoseconds{20'000'000});
  // The next measurement, 50 fps, moves the average 2/121 of the way: 100 - 50 × 2/121 ≈ 99.17.
  EXPECT_DOUBLE_EQ(*d.smoothed("fps"), 100.0 + 2.0 / 121.0 * (50.0 - 100.0));
  EXPECT_DOUBLE_EQ(*d.latest("fps"), 50.0);

  for (int i = 0; i < 200; ++i) app.update(nanoseconds{20'000'000});
  // 202 measurements were taken, but the history stops at 120 entries.
  EXPECT_EQ(d.history_length("fps"), 120u);
  // 201 measurements of 50 after the first of 100 leave (1 - 2/121)^201 of the gap.
  EXPECT_NEAR(*d.smoothed("fps"), 50.0 + 50.0 * std::pow(1.0 - 2.0 / 121.0, 201), 1e-9);
}

// ---------------------------------------------------------------- SystemTimes

// Busy for at least SPIN of wall time, as the system's own clock sees it.
constexpr std::chrono::microseconds SPIN{300};
// The busy-wait guarantees a lower bound on the measured time; a sleep would give no such floor.
void spin(engine::World&) {
  const auto until = std::chrono::steady_clock::now() + SPIN;
  while (std::chrono::steady_clock::now() < until) {
  }
}
void idle(engine::World&) {}
// Removes the very resource that is timing it, in the middle of a frame.
void stop_timing(engine::World& w) { w.remove_resource<engine::SystemTimes>(); }

std::vector<std::string> names(const engine::SystemTimes& t) {
  std::vector<std::string> out;
  for (const auto& [name, took] : t.entries()) out.push_back(name);
  return out;
}

TEST(SystemTimes, EverySystemRunIsAddedUnderItsNameAndEveryFixedStepCounts) {
  engine::App app;
  app.add_systems(engine::Stage::Update, {engine::system<idle>("idle"), engine::system<spin>("spin")})
      .add_systems(engine::Stage::FixedUpdate, {engine::system<spin>("fixed")});
  // Without a SystemTimes resource, nothing is recorded for this frame.
  app.update(nanoseconds{16'666'667});  // not timed: no SystemTimes yet
  app.insert_resource(engine::SystemTimes{});
  auto& times = app.world().resource<engine::SystemTimes>();
  EXPECT_TRUE(times.entries().empty());

  app.update(nanoseconds{2 * 16'666'667});  // two fixed steps
  EXPECT_EQ(names(times), (std::vector<std::string>{"fixed", "idle", "spin"}));
  EXPECT_GE(times.spent("spin"), SPIN);
  // Two fixed steps add up under the single name "fixed", so it holds at least two spins.
  EXPECT_GE(times.spent("fixed"), 2 * SPIN);
  EXPECT_GE(times.spent("idle"), nanoseconds{0});
  // A name that never ran reads as zero rather than failing.
  EXPECT_EQ(times.spent("never ran"), nanoseconds{0});

  // clear() zeroes the durations but keeps the names, as the next two checks show.
  times.clear();
  EXPECT_EQ(names(times), (std::vector<std::string>{"fixed", "idle", "spin"}));
  for (const auto& [name, took] : times.entries()) EXPECT_EQ(took, nanoseconds{0}) << name;
  app.update(nanoseconds{0});  // no fixed step
  // A frame with no fixed step adds nothing to "fixed".
  EXPECT_EQ(times.spent("fixed"), nanoseconds{0});
  EXPECT_GE(times.spent("spin"), SPIN);
}

TEST(SystemTimes, ASystemMayRemoveTheResourceWhileItIsTiming) {
  engine::App app;
  app.add_systems(engine::Stage::Update, {engine::system<stop_timing>("stop"), engine::system<spin>("spin")});
  app.insert_resource(engine::SystemTimes{});
  // The spin system after stop_timing must not bring the resource back or crash.
  app.update(nanoseconds{0});
  EXPECT_EQ(app.world().get_resource<engine::SystemTimes>(), nullptr);
}

TEST(SystemTimes, TheTextNodesShareOfTheDrawingIsAddedToo) {
  engine::App app = engine_test::headless_app();
  app.world().spawn(engine::Camera2d{}, engine::Transform::from_xyz(0, 0, 100), engine::OrthographicProjection{});
  app.world().spawn(engine::Text{.value = "sim 1.00 ms", .font_size = 16.0f}, engine::Node{.left = 4.f, .top = 4.f});
  app.insert_resource(engine::SystemTimes{});
  app.update(engine_test::FRAME);
  const auto& times = app.world().resource<engine::SystemTimes>();
  EXPECT_GT(times.spent("engine::draw_texts"), nanoseconds{0});
  // The text drawing is timed on its own and also counts within draw_frame's total.
  EXPECT_LE(times.spent("engine::draw_texts"), times.spent("engine::draw_frame"));
}

}  // namespace
