#pragma once
// Prints what tasks/trace.hpp recorded (a build with QV_TASKS_TRACE): one
// row per thread, one column per `col_ns` of time, then a line per thread.
//   #  running an item (or a range's piece)
//   .  in a call, between items
//   -  a graph participant spinning, nothing ready
//   z  asleep
//   |  the caller starting a call (its participants in the next row of text)
// Per thread: how late it joined its calls after they started (mean and
// largest), its busy time, items, time spent spinning and times it slept.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tasks/trace.hpp"

namespace bench {

inline std::string pool_timeline(const std::vector<tasks::trace::Event>& events, std::int64_t col_ns) {
  using tasks::trace::What;
  if (events.empty()) return "(no trace: build with -DQV_TASKS_TRACE=ON)\n";
  std::uint32_t threads = 0;
  for (const auto& e : events) threads = std::max(threads, e.thread + 1);
  const std::int64_t t0 = events.front().ns, t1 = events.back().ns;
  const auto cols = static_cast<std::size_t>((t1 - t0) / col_ns + 1);
  std::vector<std::string> rows(threads, std::string(cols, ' '));
  struct Sum {
    std::int64_t busy = 0, spin = 0, late = 0, latest = 0, since = 0;
    int items = 0, sleeps = 0, joins = 0;
    char state = ' ';
  };
  std::vector<Sum> sum(threads);
  std::int64_t call_at = t0;
  std::vector<std::string> calls;
  const auto paint = [&](std::uint32_t t, std::int64_t until) {
    Sum& s = sum[t];
    for (std::int64_t x = s.since; x < until; x += col_ns) {
      const auto c = static_cast<std::size_t>((x - t0) / col_ns);
      if (c < cols && rows[t][c] != '#' && rows[t][c] != '|') rows[t][c] = s.state;
    }
    if (s.state == '#') s.busy += until - s.since;
    if (s.state == '-') s.spin += until - s.since;
    s.since = until;
  };
  for (const auto& e : events) {
    paint(e.thread, e.ns);
    Sum& s = sum[e.thread];
    switch (e.what) {
      case What::Call:
        call_at = e.ns;
        rows[e.thread][static_cast<std::size_t>((e.ns - t0) / col_ns)] = '|';
        calls.push_back(std::to_string((e.ns - t0) / 1000) + "us:" + std::to_string(e.arg));
        break;
      case What::CallEnd: s.state = ' '; break;
      case What::Join:
        s.state = '.';
        ++s.joins;
        s.late += e.ns - call_at;
        s.latest = std::max(s.latest, e.ns - call_at);
        break;
      case What::Leave: s.state = ' '; break;
      case What::Item:
        s.state = '#';
        ++s.items;
        break;
      case What::ItemEnd: s.state = '.'; break;
      case What::Wait: s.state = '-'; break;
      case What::Sleep:
        s.state = 'z';
        ++s.sleeps;
        break;
      case What::Woken: s.state = '-'; break;
    }
  }
  std::string out;
  char line[256];
  std::snprintf(line, sizeof line, "%lld us in all, one column = %lld us; calls (start:participants):",
                static_cast<long long>((t1 - t0) / 1000), static_cast<long long>(col_ns / 1000));
  out += line;
  for (const std::string& c : calls) out += " " + c;
  out += "\n";
  for (std::uint32_t t = 0; t < threads; ++t) out += "t" + std::to_string(t) + (t < 10 ? "  " : " ") + rows[t] + "\n";
  for (std::uint32_t t = 0; t < threads; ++t) {
    const Sum& s = sum[t];
    std::snprintf(line, sizeof line,
                  "t%-2u joined %2d calls, late %6.1f us mean %6.1f us most; busy %7.1f us in %3d items; "
                  "spun %6.1f us; slept %d times\n",
                  t, s.joins, s.joins ? static_cast<double>(s.late) / s.joins / 1000.0 : 0.0,
                  static_cast<double>(s.latest) / 1000.0, static_cast<double>(s.busy) / 1000.0, s.items,
                  static_cast<double>(s.spin) / 1000.0, s.sleeps);
    out += line;
  }
  return out;
}

}  // namespace bench
