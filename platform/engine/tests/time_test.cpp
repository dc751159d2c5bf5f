// The clocks: fixed steps per frame from the virtual clock's accumulator.
#include "engine/time.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "engine/app.hpp"

namespace {

using std::chrono::nanoseconds;

// One sixtieth of a second in nanoseconds, rounded. The fixed period must equal it exactly: 600
// such frames leave no overstep.
constexpr std::int64_t STEP = 16'666'667;

struct Steps {
  int n = 0;
};
// Runs once for every fixed step, so Steps::n counts the steps taken.
void count_step(engine::World& w) { ++w.resource<Steps>().n; }

struct Stepper {
  engine::App app;
  Stepper() { app.init_resource<Steps>().add_systems<count_step>(engine::Stage::FixedUpdate); }
  // Fixed steps run by one frame of `ns` real time.
  int frame(std::int64_t ns) {
    const int before = app.world().resource<Steps>().n;
    app.update(nanoseconds{ns});
    return app.world().resource<Steps>().n - before;
  }
  engine::FixedTime& fixed() { return app.world().resource<engine::FixedTime>(); }
  engine::VirtualTime& virt() { return app.world().resource<engine::VirtualTime>(); }
};

TEST(Clocks, FramesOfOneSixtiethRunOneStepEach) {
  Stepper s;
  for (int i = 0; i < 600; ++i) ASSERT_EQ(s.frame(STEP), 1) << "frame " << i;
  EXPECT_EQ(s.fixed().overstep.count(), 0);
  EXPECT_EQ(s.fixed().elapsed.count(), 600 * STEP);
}

// A 0.5 s stall counts as 0.1 s. Six periods are 100,000,002 ns, so the sixth
// step needs at least 2 ns already in the accumulator.
TEST(Clocks, StalledFrameIsCappedAtFiveOrSixSteps) {
  struct Case {
    std::int64_t left_over;
    int steps;
  };
  for (const Case c : {Case{0, 5}, Case{1, 5}, Case{2, 6}, Case{STEP - 1, 6}}) {
    Stepper s;
    // A first frame shorter than one period runs no step and leaves its time in the accumulator.
    ASSERT_EQ(s.frame(c.left_over), 0);
    EXPECT_EQ(s.frame(500'000'000), c.steps) << "left over " << c.left_over;
    EXPECT_EQ(s.virt().delta.count(), 100'000'000);
    EXPECT_EQ(s.virt().delta_secs(), 0.1f);
    EXPECT_EQ(s.app.world().resource<engine::RealTime>().delta.count(), 500'000'000);
    // What stays in the accumulator. For STEP - 1: 16,666,666 + 100,000,000 - 100,000,002 =
    // 16,666,664, short of a seventh period.
    EXPECT_EQ(s.fixed().overstep.count(), c.left_over + 100'000'000 - c.steps * STEP);
  }
}

TEST(Clocks, FramesOfTwentyMillisecondsFollowTheAccumulator) {
  Stepper s;
  std::vector<int> pattern;
  for (std::int64_t n = 1; n <= 120; ++n) {
    const int steps = s.frame(20'000'000);
    if (n <= 6) pattern.push_back(steps);
    // The total step count is the elapsed time divided by the period, rounded down. Frame 5 gives
    // 100,000,000 / STEP = 5 and frame 6 gives 120,000,000 / STEP = 7, so frame 6 runs two steps.
    ASSERT_EQ(s.app.world().resource<Steps>().n, n * 20'000'000 / STEP) << "frame " << n;
  }
  EXPECT_EQ(pattern, (std::vector<int>{1, 1, 1, 1, 1, 2}));
}

TEST(Clocks, PausedVirtualClockRunsNoSteps) {
  Stepper s;
  // A paused clock adds no virtual time, so the accumulator stays empty.
  s.virt().paused = true;
  EXPECT_EQ(s.frame(50'000'000), 0);
  EXPECT_EQ(s.virt().delta.count(), 0);
  s.virt().paused = false;
  // One STEP of real time counts as two periods of virtual time.
  s.virt().relative_speed = 2.0;
  EXPECT_EQ(s.frame(STEP), 2);
}

TEST(Clocks, SecondsAsFloat) {
  EXPECT_EQ(engine::as_secs_f32(nanoseconds{STEP}), 0.016666667f);
  EXPECT_EQ(engine::as_secs_f32(nanoseconds{1'500'000'000}), 1.5f);
}

}  // namespace
