/*
 * Diagnostics keeps named series, each holding a ring of at most `history` recent values, an
 * exponential moving average and the last value. SystemTimes sums durations per name; clear()
 * zeroes them but keeps the names. FrameTimeDiagnosticsPlugin registers an "fps" series and a
 * First-stage system that feeds it from RealTime's delta. Measuring an unknown name is ignored,
 * and adding an existing name keeps the original series.
 */
#include "engine/diagnostics.hpp"

#include "engine/app.hpp"
#include "engine/time.hpp"

namespace engine {

void Diagnostics::add_series(std::string_view name, std::size_t history, double smoothing) {
  if (find(name)) return;
  Series s;
  s.name = std::string(name);
  s.history = history;
  s.smoothing = smoothing;
  s.values.reserve(history);
  series_.push_back(std::move(s));
}

void Diagnostics::measure(std::string_view name, double value) {
  Series* s = find(name);
  if (!s) return;
  // With a history of 0, no values are stored, but the average and last value still update.
  if (s->history > 0) {
    if (s->values.size() < s->history) {
      s->values.push_back(value);
    } else {
      s->values[s->next] = value;
    }
    // Once the ring is full, `next` points at the oldest value. With a history of 3, four
    // measurements leave v4, v2, v3 with next = 1.
    s->next = (s->next + 1) % s->history;
  }
  // The first value seeds the average; after that, ema moves by smoothing × (value − ema). For
  // example, smoothing 0.1, ema 60 and value 50 give 59.
  s->ema = s->ema ? *s->ema + s->smoothing * (value - *s->ema) : value;
  s->last = value;
}

std::optional<double> Diagnostics::smoothed(std::string_view name) const {
  const Series* s = find(name);
  return s ? s->ema : std::nullopt;
}

std::optional<double> Diagnostics::latest(std::string_view name) const {
  const Series* s = find(name);
  return s ? s->last : std::nullopt;
}

std::size_t Diagnostics::history_length(std::string_view name) const {
  const Series* s = find(name);
  return s ? s->values.size() : 0;
}

Diagnostics::Series* Diagnostics::find(std::string_view name) {
  for (Series& s : series_)
    if (s.name == name) return &s;
  return nullptr;
}

const Diagnostics::Series* Diagnostics::find(std::string_view name) const {
  for (const Series& s : series_)
    if (s.name == name) return &s;
  return nullptr;
}

void SystemTimes::add(std::string_view name, std::chrono::nanoseconds took) {
  for (Entry& e : entries_) {
    if (e.first == name) {
      e.second += took;
      return;
    }
  }
  entries_.emplace_back(std::string(name), took);
}

std::chrono::nanoseconds SystemTimes::spent(std::string_view name) const {
  for (const Entry& e : entries_)
    if (e.first == name) return e.second;
  return std::chrono::nanoseconds{0};
}

void SystemTimes::clear() {
  for (Entry& e : entries_) e.second = std::chrono::nanoseconds{0};
}

namespace {
void measure_frame_time(Res<RealTime> time, ResMut<Diagnostics> diagnostics) {
  const nanoseconds dt = time->delta;
  // A zero delta, as on the first frame, is skipped so the division never sees zero.
  if (dt.count() <= 0) return;
  diagnostics->measure("fps", 1e9 / static_cast<double>(dt.count()));
}
}  // namespace

void FrameTimeDiagnosticsPlugin::build(App& app) const {
  app.init_resource<Diagnostics>();
  app.world().resource<Diagnostics>().add_series("fps", history, smoothing);
  app.add_systems(Stage::First, {system<measure_frame_time>("engine::measure_frame_time")});
}

}  // namespace engine
