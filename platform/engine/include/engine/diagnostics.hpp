#pragma once
// Measured values by name, smoothed.
//
//   Diagnostics                 resource: named series of measurements
//   FrameTimeDiagnosticsPlugin  measures "fps" from the real frame time
//
// A series keeps its last `history` measurements and an exponential moving
// average: the first measurement, then ema += smoothing * (value - ema).
// A series has no value before its first measurement; a frame of zero real
// time (the first frame of App::run) is not measured.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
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

struct FrameTimeDiagnosticsPlugin {
  std::size_t history = 120;
  double smoothing = 2.0 / 121.0;
  void build(App& app) const;
};

}  // namespace engine
