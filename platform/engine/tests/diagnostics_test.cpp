#include "engine/diagnostics.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/app.hpp"

namespace {

using std::chrono::nanoseconds;

TEST(FrameTimeDiagnostics, SmoothedFpsFromTheFirstMeasuredFrame) {
  engine::App app;
  app.add_plugins(engine::FrameTimeDiagnosticsPlugin{});
  const auto& d = app.world().resource<engine::Diagnostics>();
  EXPECT_FALSE(d.smoothed("fps"));
  app.update(nanoseconds{0});  // nothing to measure yet
  EXPECT_FALSE(d.smoothed("fps"));

  app.update(nanoseconds{10'000'000});
  EXPECT_DOUBLE_EQ(*d.smoothed("fps"), 100.0);
  app.update(nanoseconds{20'000'000});
  EXPECT_DOUBLE_EQ(*d.smoothed("fps"), 100.0 + 2.0 / 121.0 * (50.0 - 100.0));
  EXPECT_DOUBLE_EQ(*d.latest("fps"), 50.0);

  for (int i = 0; i < 200; ++i) app.update(nanoseconds{20'000'000});
  EXPECT_EQ(d.history_length("fps"), 120u);
  // 201 measurements of 50 after the first of 100 leave (1 - 2/121)^201 of the gap.
  EXPECT_NEAR(*d.smoothed("fps"), 50.0 + 50.0 * std::pow(1.0 - 2.0 / 121.0, 201), 1e-9);
}

}  // namespace
