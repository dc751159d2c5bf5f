// The world step, in cell updates per second, by thread count:
//   - a fully awake mixed planet of about one million non-void cells (every
//     tile is woken before each step, so every non-void cell is updated with
//     the full rule set);
//   - a fully awake generated Small planet with the shipped materials;
//   - a sleeping Huge world (152 x 202 chunks) with nothing dirty, whose step
//     should cost next to nothing;
//   - the awake mixed planet under its own table and under that table widened
//     to 20,000 materials, whose step must cost the same;
//   - the reference kernel (reference_kernel.hpp) on its own, on one thread
//     and over row bands on 1, 2, 4 and 8 threads of the pool, and (where
//     the compiler has OpenMP) the same bands on as many OpenMP threads.
// Each awake benchmark times the reference kernel between its own steps and
// reports "x_ref": its core time per cell (wall time x threads) over the
// kernel's time per cell, the figure a loaded machine moves least. On several
// threads it also times the kernel over row bands on as many threads:
// "ref_scaling" is that kernel's speed-up over its one-thread run, what this
// machine gives on independent work, and "x_ref_par" the step's wall time per
// cell over the parallel kernel's. A step that scales as well as the machine
// keeps x_ref_par at its one-thread x_ref.
// In a build with QV_TASKS_TRACE, the awake planet and the parallel kernel
// print the pool's timeline of one more step after their runs
// (pool_trace.hpp).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "mixed_world.hpp"
#include "pool_trace.hpp"
#include "qv_gen/planet.hpp"
#include "qv_sim/world.hpp"
#include "reference_kernel.hpp"
#ifdef QV_BENCH_OPENMP
#include "reference_kernel_omp.hpp"
#endif
#include "shipped_table.hpp"
#include "tasks/tasks.hpp"
#include "tasks/trace.hpp"

namespace {

using namespace qv_sim;

const test::MixedMaterials& mats() {
  static const test::MixedMaterials m = test::mixed_materials();
  return m;
}

std::uint64_t non_void(const World& w) {
  const std::vector<std::uint64_t> counts = w.material_counts();
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < counts.size(); ++i)
    if (w.materials->materials[i].phase != qv_matter::Phase::Void) n += counts[i];
  return n;
}

bench::RefWorld& ref_world() {
  static bench::RefWorld r = bench::make_ref_world();
  return r;
}

// Per-cell costs of the benchmark's steps and of the reference kernel,
// timed alternately in the same run.
struct RefRatio {
  double step_ns = 0.0, ref_ns_per_cell = 0.0, par_ns_per_cell = 0.0;
  std::uint64_t cells = 0;
  int refs = 0;
  std::size_t threads = 1;

  explicit RefRatio(std::size_t n_threads) : threads(n_threads) {}

  template <class F>
  void time_step(F&& step, std::uint64_t n) {
    const auto t0 = std::chrono::steady_clock::now();
    step();
    const auto t1 = std::chrono::steady_clock::now();
    step_ns += static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
    cells += n;
  }
  // One reference step, and on several threads one parallel reference
  // step, while the benchmark's timer is paused.
  void time_ref() {
    ref_ns_per_cell += bench::ref_ns_per_cell(ref_world());
    if (threads > 1) par_ns_per_cell += bench::ref_parallel_ns_per_cell(ref_world(), REF_BANDS_PER_THREAD * threads);
    ++refs;
  }
  void report(benchmark::State& state) const {
    if (cells == 0 || refs == 0) return;
    const double ns = step_ns / static_cast<double>(cells);
    const double ref = ref_ns_per_cell / refs;
    state.counters["ns/cell"] = ns;
    state.counters["ref_ns/cell"] = ref;
    state.counters["x_ref"] = ns * static_cast<double>(threads) / ref;
    if (threads > 1) {
      const double par = par_ns_per_cell / refs;
      state.counters["ref_scaling"] = ref / par;
      state.counters["x_ref_par"] = ns / par;
    }
  }

  // Thirty-two bands a thread (four rows each on eight threads): the
  // blocks of sand and water make some bands far dearer than others, and
  // with eight a thread the slowest band decided each round, so the kernel
  // showed less speed-up than the machine gives.
  static constexpr std::size_t REF_BANDS_PER_THREAD = 32;
};

// Steps w with every tile woken first, counting its non-void cells as the
// updates of each step.
void step_awake(benchmark::State& state, World& w, std::size_t threads) {
  std::uint64_t cells = 0;
  RefRatio ratio(threads);
  for (auto _ : state) {
    state.PauseTiming();
    w.wake_all();
    const std::uint64_t n = non_void(w);
    ratio.time_ref();
    state.ResumeTiming();
    ratio.time_step([&w] { w.step(); }, n);
    cells += n;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(cells));
  state.counters["cells/s/thread"] =
      benchmark::Counter(static_cast<double>(cells) / static_cast<double>(threads), benchmark::Counter::kIsRate);
  state.counters["non_void"] = static_cast<double>(non_void(w));
  ratio.report(state);
}

void BM_StepAwakePlanet(benchmark::State& state) {
  const auto threads = static_cast<std::size_t>(state.range(0));
  tasks::ThreadLimit limit(threads);
  World w = test::mixed_world(mats(), 16, 21);  // about a million non-void cells
  // Let the first bursts (falls, flashes of steam) settle into steady work.
  for (int i = 0; i < 20; ++i) {
    w.wake_all();
    w.step();
  }
  step_awake(state, w, threads);
  if (tasks::trace::compiled()) {  // one more step, traced
    w.wake_all();
    tasks::trace::start();
    w.step();
    std::printf("%s", bench::pool_timeline(tasks::trace::stop(), 100'000).c_str());
  }
}
BENCHMARK(BM_StepAwakePlanet)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The mixed table followed by inert fillers up to n materials, every
// reaction of the original kept: a modded table's size with the planet's
// matter.
std::shared_ptr<const MaterialTable> widened(const MaterialTable& base, std::size_t n) {
  auto t = std::make_shared<MaterialTable>();
  t->materials = base.materials;
  t->reactions = base.reactions;
  const std::size_t old_n = base.materials.size();
  for (std::size_t i = old_n; i < n; ++i) {
    qv_matter::Material filler = base.materials[base.vacuum];
    filler.name = "Filler " + std::to_string(i);
    filler.phase = qv_matter::Phase::Solid;
    filler.density = 200.0f;
    t->materials.push_back(filler);
  }
  t->pairs.reset(static_cast<std::uint16_t*>(std::calloc(n * n, sizeof(std::uint16_t))));
  if (!t->pairs) throw std::bad_alloc();
  for (std::size_t a = 0; a < old_n; ++a)
    for (std::size_t b = 0; b < old_n; ++b) t->pairs[a * n + b] = base.pairs[a * old_n + b];
  for (std::size_t i = 0; i < n; ++i) t->by_name[t->materials[i].name] = static_cast<MaterialId>(i);
  t->vacuum = base.vacuum;
  t->air = base.air;
  t->fire = base.fire;
  t->rubble = base.rubble;
  t->spark = base.spark;
  return t;
}

// The awake mixed planet on one thread under a table of range(0) materials
// (0: the planet's own): the step reads only the records of the matter in
// the world, so the cost per cell must not move with the table.
void BM_StepAwakeWideTable(benchmark::State& state) {
  tasks::ThreadLimit limit(1);
  test::MixedMaterials m = mats();
  if (state.range(0) != 0) m.table = widened(*m.table, static_cast<std::size_t>(state.range(0)));
  World w = test::mixed_world(m, 16, 21);
  for (int i = 0; i < 20; ++i) {
    w.wake_all();
    w.step();
  }
  step_awake(state, w, 1);
  state.counters["materials"] = static_cast<double>(m.table->size());
}
BENCHMARK(BM_StepAwakeWideTable)->Arg(0)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StepAwakeGenerated(benchmark::State& state) {
  const auto threads = static_cast<std::size_t>(state.range(0));
  tasks::ThreadLimit limit(threads);
  auto planet = qv_gen::generate(bench::shipped_table(), 24301, qv_gen::PlanetSize::Small);
  if (!planet) {
    state.SkipWithError(planet.error().c_str());
    return;
  }
  World& w = planet->world;
  step_awake(state, w, threads);
}
BENCHMARK(BM_StepAwakeGenerated)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StepSleepingHuge(benchmark::State& state) {
  tasks::ThreadLimit limit(static_cast<std::size_t>(state.range(0)));
  static World w = World::create(mats().table, 152, 202, Vec2{4.0f * 64.0f * 76.0f, 3.0f * 64.0f * 101.0f}, 1);
  w.step();  // nothing is dirty in a new world
  for (auto _ : state) w.step();
  state.counters["chunks"] = static_cast<double>(w.chunk_count());
  state.counters["active"] = static_cast<double>(w.active_chunks);
}
BENCHMARK(BM_StepSleepingHuge)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One material filling the whole world, every tile awake: the procedure's
// cost per cell for matter that has nothing to do.
void BM_StepUniform(benchmark::State& state) {
  const test::MixedMaterials& m = mats();
  const MaterialId ids[] = {m.stone, m.sand, m.water, m.air, m.steam, m.oil};
  const MaterialId id = ids[state.range(0)];
  tasks::ThreadLimit limit(1);
  World w = World::create(m.table, 8, 8, Vec2{4.0f * 64.0f * 4.0f, 3.0f * 64.0f * 4.0f}, 1);
  w.fill_parallel([&](std::size_t c, std::span<Cell, CHUNK_CELLS> cells) {
    for (std::size_t i = 0; i < CHUNK_CELLS; ++i) {
      Rng rng{sm(c * CHUNK_CELLS + i) | 1};
      cells[i] = fresh_cell(*m.table, id, DEFAULT_TEMP, 0, rng);
    }
  });
  std::uint64_t cells = 0;
  RefRatio ratio(1);
  const auto n = static_cast<std::uint64_t>(w.width) * static_cast<std::uint64_t>(w.height);
  for (auto _ : state) {
    state.PauseTiming();
    w.wake_all();
    ratio.time_ref();
    state.ResumeTiming();
    ratio.time_step([&w] { w.step(); }, n);
    cells += n;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(cells));
  ratio.report(state);
  state.SetLabel(m.table->materials[id].name);
}
BENCHMARK(BM_StepUniform)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference kernel alone, in cells per second on one core.
void BM_ReferenceKernel(benchmark::State& state) {
  bench::RefWorld& r = ref_world();
  double ns = 0.0;
  for (auto _ : state) ns += bench::ref_ns_per_cell(r);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(r.cells.size()));
  state.counters["ns/cell"] = ns / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReferenceKernel)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each iteration times one parallel reference step (parallel(r) -> ns per
// cell) with a one-thread run timed between: "speedup" is what this machine
// gives on work that shares nothing but the memory bus.
template <class Parallel>
void time_parallel_kernel(benchmark::State& state, bench::RefWorld& r, const Parallel& parallel_ns) {
  double serial = 0.0, parallel = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    serial += bench::ref_ns_per_cell(r);
    state.ResumeTiming();
    parallel += parallel_ns(r);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(r.cells.size()));
  state.counters["ns/cell"] = parallel / static_cast<double>(state.iterations());
  state.counters["speedup"] = serial / parallel;
}

// The reference kernel over row bands on range(0) threads of the pool.
void BM_ReferenceKernelParallel(benchmark::State& state) {
  const auto threads = static_cast<std::size_t>(state.range(0));
  tasks::ThreadLimit limit(threads);
  bench::RefWorld& r = ref_world();
  const std::size_t bands = RefRatio::REF_BANDS_PER_THREAD * threads;
  time_parallel_kernel(state, r, [bands](bench::RefWorld& w) { return bench::ref_parallel_ns_per_cell(w, bands); });
  if (tasks::trace::compiled()) {  // one more step, traced
    r.cells = r.start;
    tasks::trace::start();
    bench::ref_step_parallel(r, bands);
    std::printf("%s", bench::pool_timeline(tasks::trace::stop(), 50'000).c_str());
  }
}
BENCHMARK(BM_ReferenceKernelParallel)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_BENCH_OPENMP
// The same bands on OpenMP's threads instead of the pool's: what the pool's
// own hand-out, waking and sleeping cost beside a plain parallel loop.
void BM_ReferenceKernelOpenMP(benchmark::State& state) {
  const auto threads = static_cast<int>(state.range(0));
  const std::size_t bands = RefRatio::REF_BANDS_PER_THREAD * static_cast<std::size_t>(threads);
  time_parallel_kernel(state, ref_world(),
                       [bands, threads](bench::RefWorld& w) { return bench::ref_omp_ns_per_cell(w, bands, threads); });
}
BENCHMARK(BM_ReferenceKernelOpenMP)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
