// Planet generation: the cell fill alone, and whole generations with the
// share of their time spent making the world (rankings and fill) and settling.
//
//   bench_gen --benchmark_filter=Fill      cells/s at 1 thread and at all
//   bench_gen --benchmark_filter=Generate  wall time per size, phase shares
//
// With --benchmark_repetitions=N each also reports its fastest run ("_min").
//
// The Huge generation runs once and reports its peak resident memory.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "qv_gen/fill.hpp"
#include "qv_gen/generator.hpp"
#include "qv_gen/planet.hpp"
#include "qv_matter/material_table.hpp"
#include "reference_kernel.hpp"
#include "shipped_table.hpp"
#include "tasks/tasks.hpp"

namespace {

using namespace qv_gen;
using Clock = std::chrono::steady_clock;
using bench::shipped_table;

// The fastest repetition: on a shared machine the others only add noise.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// The process's CPU time so far, every thread's, in ms: on a shared machine
// a phase's CPU time says more about its work than its wall time does, and
// the kernel's share is mostly the zeroing of freshly touched pages.
struct CpuTime {
  double user_ms = 0, sys_ms = 0;
  static CpuTime now() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
    return {ms(u.ru_utime), ms(u.ru_stime)};
  }
  CpuTime since() const {
    const CpuTime t = now();
    return {t.user_ms - user_ms, t.sys_ms - sys_ms};
  }
  double total() const { return user_ms + sys_ms; }
};

// Peak resident set since the last reset, in MiB (Linux).
double peak_rss_mib() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0.0;
}
void reset_peak_rss() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
}

// ---------------------------------------------------------------- the fill

// args: size, threads (0 = all)
void BM_Fill(benchmark::State& state) {
  const auto size = static_cast<PlanetSize>(state.range(0));
  std::optional<tasks::ThreadLimit> limit;
  if (state.range(1) > 0) limit.emplace(static_cast<std::size_t>(state.range(1)));
  const std::uint64_t seed = 12345;
  const PlanetDims dims = planet_dims(size);
  const GenIds ids = *lookup_ids(*shipped_table());
  const SurfaceProfile profile = build_surface(seed, dims);
  const Noises noises(seed);
  const FillInputs in = make_fill_inputs(*shipped_table(), ids, noises, profile, dims, seed);
  qv_sim::World world = qv_sim::World::create(shipped_table(), dims.chunks_w, dims.chunks_h, dims.centre, seed);
  for (auto _ : state) {
    fill_world(world, in);
    benchmark::ClobberMemory();
  }
  const double cells = static_cast<double>(world.width) * world.height;
  state.counters["cells/s"] = benchmark::Counter(cells, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["threads"] = static_cast<double>(tasks::max_threads());
  state.SetLabel(std::string(name(size)));
}
BENCHMARK(BM_Fill)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->ArgNames({"size", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", fastest);

// ------------------------------------------------------ whole generations

void BM_Generate(benchmark::State& state) {
  const auto size = static_cast<PlanetSize>(state.range(0));
  std::uint64_t seed = 1;
  for (auto _ : state) {
    auto planet = generate(shipped_table(), seed++, size);
    if (!planet) state.SkipWithError(planet.error().c_str());
    benchmark::DoNotOptimize(planet);
  }
  state.SetLabel(std::string(name(size)));
}
BENCHMARK(BM_Generate)
    ->DenseRange(0, 2)
    ->ArgName("size")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", fastest);

// The yardstick of reference_kernel.hpp, timed between generations.
bench::RefWorld& ref_world() {
  static bench::RefWorld r = bench::make_ref_world();
  return r;
}

// The same order of work as generate, timed phase by phase: profile and
// noises, the world (gravity rankings and cell fill), placement steps,
// settling. The _cpu counters are CPU time over all threads, sys_ms the
// kernel's part of the whole (mostly zeroing the world's fresh pages).
// Between generations a parallel step of the reference kernel is timed on
// all threads: x_ref_par is a generation's wall time per world cell over
// the kernel's per cell, the figure a loaded machine moves least.
void BM_GeneratePhases(benchmark::State& state) {
  const auto size = static_cast<PlanetSize>(state.range(0));
  const bool huge = size == PlanetSize::Huge;
  if (huge) reset_peak_rss();
  double profile_ms = 0, world_ms = 0, place_ms = 0, settle_ms = 0;
  double world_cpu = 0, settle_cpu = 0, sys_ms = 0;
  double ref_ns = 0, cells = 0;
  std::uint64_t seed = 1;
  for (auto _ : state) {
    const CpuTime cpu0 = CpuTime::now();
    auto t = Clock::now();
    const GenIds ids = *lookup_ids(*shipped_table());
    const PlanetDims dims = planet_dims(size);
    SurfaceProfile profile = build_surface(seed, dims);
    const Noises noises(seed);
    profile_ms += ms_since(t);

    t = Clock::now();
    CpuTime c = CpuTime::now();
    const FillInputs in = make_fill_inputs(*shipped_table(), ids, noises, profile, dims, seed);
    qv_sim::World world = filled_world(shipped_table(), dims, in);
    world_ms += ms_since(t);
    world_cpu += c.since().total();

    t = Clock::now();
    Planet planet = planet_record(std::move(world), std::move(profile), dims, seed);
    PlacementStream stream(seed);
    GenContext gen{*shipped_table(), ids, dims, planet, stream};
    place_towns(gen);
    grow_vegetation(gen);
    place_nests(gen);
    choose_landing(gen);
    place_ms += ms_since(t);

    t = Clock::now();
    c = CpuTime::now();
    settle(planet.world);
    settle_ms += ms_since(t);
    settle_cpu += c.since().total();
    sys_ms += cpu0.since().sys_ms;
    benchmark::DoNotOptimize(planet);
    cells += static_cast<double>(planet.world.width) * planet.world.height;
    state.PauseTiming();
    ref_ns += bench::ref_parallel_ns_per_cell(ref_world(), 8 * tasks::max_threads());
    state.ResumeTiming();
    ++seed;
  }
  const double n = static_cast<double>(state.iterations());
  const double total = profile_ms + world_ms + place_ms + settle_ms;
  state.counters["profile_ms"] = profile_ms / n;
  state.counters["world_ms"] = world_ms / n;
  state.counters["place_ms"] = place_ms / n;
  state.counters["settle_ms"] = settle_ms / n;
  state.counters["world_cpu"] = world_cpu / n;
  state.counters["settle_cpu"] = settle_cpu / n;
  state.counters["sys_ms"] = sys_ms / n;
  state.counters["world_share"] = world_ms / total;
  state.counters["settle_share"] = settle_ms / total;
  state.counters["x_ref_par"] = total * 1e6 / cells / (ref_ns / n);
  if (huge) state.counters["peak_MiB"] = peak_rss_mib();
  state.SetLabel(std::string(name(size)));
}
BENCHMARK(BM_GeneratePhases)
    ->DenseRange(0, 2)
    ->ArgName("size")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_GeneratePhases)->Arg(3)->ArgName("size")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
