#pragma once
// Measured values by name, smoothed; and the opt-in wall time of each system.
//
//   Diagnostics                 resource: named series of measurements
//   FrameTimeDiagnosticsPlugin  measures "fps" from the real frame time
//   SystemTimes                 resource, opt-in: wall time spent per system
//
// A series keeps its last `history` measurements and an exponential moving
// average: the first measurement, then ema += smoothing * (value - ema).
// A series has no value before its first measurement; a frame of zero real
// time (the first frame of App::run) is not measured.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

class App;

class Diagnostics {
 public:
  // Declares a series; measuring an undeclared name does nothing.
  void add_series(std::string_view name, std::size_t history, double smoothing);
  void measure(std::string_view name, double value);

  std::optional<double> smoothed(std::string_view name) const;
  std::optional<double> latest(std::string_view name) const;
  std::size_t history_length(std::string_view name) const;

 private:
  struct Series {
    std::string name;
    std::size_t history = 0;
    double smoothing = 0.0;
    std::vector<double> values;  // ring buffer of the last `history`
    std::size_t next = 0;
    std::optional<double> ema;
    std::optional<double> last;
  };
  Series* find(std::string_view name);
  const Series* find(std::string_view name) const;
  std::vector<Series> series_;
};

// Where a frame's wall time goes, for benchmarks and profiling. While the
// World holds a SystemTimes, App::update adds the wall time of every system
// it runs (its deferred commands included) under the system's name, summed
// over the frame's fixed steps; engine::draw_frame also adds the share of
// its own time spent on the text nodes under "engine::draw_texts". Without
// the resource no clock is read. It only ever receives wall time: nothing
// the game computes may read it.
class SystemTimes {
 public:
  using Entry = std::pair<std::string, std::chrono::nanoseconds>;
  void add(std::string_view name, std::chrono::nanoseconds took);
  // The time added under `name` since the last clear; zero for a name never added.
  std::chrono::nanoseconds spent(std::string_view name) const;
  // Every name, in the order first added, with its time since the last clear.
  const std::vector<Entry>& entries() const { return entries_; }
  // Sets every time back to zero; the names stay, so a steady frame allocates nothing.
  void clear();

 private:
  std::vector<Entry> entries_;
};

struct FrameTimeDiagnosticsPlugin {
  std::size_t history = 120;
  double smoothing = 2.0 / 121.0;
  void build(App& app) const;
};

}  // namespace engine
