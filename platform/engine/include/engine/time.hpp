#pragma once
// The three clocks, all resources of every App and all in integer nanoseconds.
//
//   RealTime     wall-clock time between frames (or the frame time a test chose)
//   VirtualTime  real time clamped to `max_delta`, scaled and pausable: the
//                per-frame delta every Update system should read
//   FixedTime    an accumulator of virtual time, spent in whole `timestep`s;
//                the fixed stage runs once per step spent
//
// With the defaults a stalled frame counts as 0.1 s, which is five steps of
// 16,666,667 ns from an empty accumulator (six steps are 2 ns longer), or six
// when at least 2 ns were left over; the rest of the stall is dropped.

#include <chrono>
#include <cstdint>

namespace engine {

using std::chrono::nanoseconds;

struct RealTime {
  nanoseconds delta{0};
  nanoseconds elapsed{0};

  void advance(nanoseconds real_delta);
};

struct VirtualTime {
  nanoseconds max_delta{100'000'000};
  double relative_speed = 1.0;
  bool paused = false;
  nanoseconds delta{0};
  nanoseconds elapsed{0};

  // This frame's step in seconds, as a 32-bit float (at most 0.1 by default).
  float delta_secs() const;
  void advance(nanoseconds real_delta);
};

struct FixedTime {
  nanoseconds timestep{16'666'667};
  nanoseconds overstep{0};  // accumulated and not yet spent
  nanoseconds delta{0};     // `timestep` once a step has run
  nanoseconds elapsed{0};
  std::uint64_t steps = 0;  // fixed steps run since start

  void accumulate(nanoseconds virtual_delta) { overstep += virtual_delta; }
  // Spends one whole timestep if the accumulator holds one.
  bool expend();
};

// Seconds as a 32-bit float: whole seconds plus the fraction, each rounded once.
float as_secs_f32(nanoseconds d);

}  // namespace engine
