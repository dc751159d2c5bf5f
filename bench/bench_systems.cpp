// What the typed system parameters cost: one pass over 100,000 entities of
// (position, velocity), once through a query written against the World
// directly and once through a system whose Query parameter the App fetches.
// The two should run at the same speed: fetching is per call, not per entity.
#include <benchmark/benchmark.h>

#include "engine/engine.hpp"

namespace {

struct Position {
  float x = 0.0f, y = 0.0f;
};
struct Velocity {
  float x = 0.0f, y = 0.0f;
};
struct Dt {
  float seconds = 0.016666668f;
};

constexpr int ENTITIES = 100'000;

void populate(engine::World& w) {
  w.insert_resource(Dt{});
  for (int i = 0; i < ENTITIES; ++i)
    w.spawn(Position{static_cast<float>(i), 0.0f}, Velocity{1.0f, static_cast<float>(i % 7)});
}

void integrate_direct(engine::World& w) {
  const float dt = w.resource<Dt>().seconds;
  for (auto [e, p, v] : w.query<Position, const Velocity>()) {
    p.x += v.x * dt;
    p.y += v.y * dt;
  }
}

void integrate(engine::Res<Dt> dt, engine::Query<Position, const Velocity> moving) {
  for (auto [e, p, v] : moving) {
    p.x += v.x * dt->seconds;
    p.y += v.y * dt->seconds;
  }
}

void BM_QueryDirect(benchmark::State& state) {
  engine::World w;
  populate(w);
  for (auto _ : state) {
    integrate_direct(w);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * ENTITIES);
}
BENCHMARK(BM_QueryDirect)->Unit(benchmark::kMicrosecond);

void BM_QueryThroughParameters(benchmark::State& state) {
  engine::World w;
  populate(w);
  const engine::SystemDesc system = engine::system<integrate>();
  for (auto _ : state) {
    system.run(w);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * ENTITIES);
}
BENCHMARK(BM_QueryThroughParameters)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
