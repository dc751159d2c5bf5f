/*
 * Advances the engine's clocks: real time follows measured frame deltas, virtual time clamps,
 * pauses and scales them, and fixed time pays out its overstep one timestep per expend call.
 */
#include "engine/time.hpp"

#include <algorithm>
#include <cmath>

namespace engine {

float as_secs_f32(nanoseconds d) {
  // Seconds and remainder are converted separately, so a long duration keeps its sub-second
  // precision as a float.
  const auto secs = d.count() / 1'000'000'000;
  const auto nanos = d.count() % 1'000'000'000;
  return static_cast<float>(secs) + static_cast<float>(nanos) / 1e9f;
}

void RealTime::advance(nanoseconds real_delta) {
  delta = std::max(real_delta, nanoseconds{0});
  elapsed += delta;
}

float VirtualTime::delta_secs() const { return as_secs_f32(delta); }

void VirtualTime::advance(nanoseconds real_delta) {
  nanoseconds step = std::clamp(real_delta, nanoseconds{0}, max_delta);
  if (paused) {
    step = nanoseconds{0};
  } else if (relative_speed != 1.0) {
    step = nanoseconds{std::llround(static_cast<double>(step.count()) * relative_speed)};
  }
  delta = step;
  elapsed += step;
}

bool FixedTime::expend() {
  // Meant for a loop: with overstep 35 ms and timestep 16 ms, two calls succeed and 3 ms carries
  // over.
  if (overstep < timestep) return false;
  overstep -= timestep;
  delta = timestep;
  elapsed += timestep;
  ++steps;
  return true;
}

}  // namespace engine
