// The cached material counts: after any mix of steps and edits they equal a
// count of every cell.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "mixed_world.hpp"
#include "qv_sim/world.hpp"
#include "tasks/tasks.hpp"

namespace qv_sim {
namespace {

// Counted the plain way, cell by cell.
std::vector<std::uint64_t> count_cells(const World& w) {
  std::vector<std::uint64_t> want(w.materials->size(), 0);
  for (std::int32_t y = 0; y < w.height; ++y)
    for (std::int32_t x = 0; x < w.width; ++x) ++want[cell::material(w.at(x, y))];
  return want;
}

void expect_counts(const World& w, const std::string& when) {
  const std::vector<std::uint64_t> want = count_cells(w);
  EXPECT_EQ(w.recount_materials(), want) << when;
  EXPECT_EQ(w.material_counts(), want) << when;
}

// Every way a cell is written outside the step, each at a drawn place; the
// view's paths run the way the step's serial work runs them.
enum class Edit { Set, Place, PlaceWithTemp, Vacuum, Explode, ViewExplode, ViewSpark, ViewMove, Touched, Fill, Wake };
constexpr Edit EDITS[] = {Edit::Set,       Edit::Place,    Edit::PlaceWithTemp, Edit::Vacuum,
                          Edit::Explode,   Edit::ViewExplode, Edit::ViewSpark,  Edit::ViewMove,
                          Edit::Touched,   Edit::Fill,     Edit::Wake};

void edit(World& w, const test::MixedMaterials& m, Edit e, std::mt19937_64& rng) {
  const auto x = static_cast<std::int32_t>(rng() % static_cast<std::uint64_t>(w.width));
  const auto y = static_cast<std::int32_t>(rng() % static_cast<std::uint64_t>(w.height));
  const MaterialId pick[] = {m.sand, m.water, m.stone, m.methane, m.fire, m.copper, m.acid, m.vacuum};
  const MaterialId mat = pick[rng() % std::size(pick)];
  switch (e) {
    case Edit::Set: w.set(x, y, cell::make(mat, 300)); break;
    case Edit::Place:
      // A whole row across a chunk edge.
      for (std::int32_t k = -8; k <= 8; ++k) w.place(x + k, y, mat);
      break;
    case Edit::PlaceWithTemp: w.place_with_temp(x, y, mat, 1500); break;
    case Edit::Vacuum: {
      const qv_hex::Vec2 p = qv_hex::cell_center(x, y);
      w.vacuum(p.x, p.y);
      break;
    }
    case Edit::Explode: w.explode(x, y); break;
    case Edit::ViewExplode: {
      Ctx ctx = Ctx::serial(Rng{rng() | 1});
      w.view(7).explode(ctx, x, y, 20, 2.0f);
      break;
    }
    case Edit::ViewSpark: {
      Ctx ctx = Ctx::serial(Rng{rng() | 1});
      w.view(7).spark(ctx, x, y, 300);
      break;
    }
    case Edit::ViewMove: {
      const View v = w.view(7);
      Ctx ctx = Ctx::serial(Rng{rng() | 1});
      v.try_move(ctx, x, y, v.at(x, y), v.at(x, y), 1000.0f, static_cast<int>(rng() % 6), 0);
      break;
    }
    case Edit::Touched:
      // Behind the world's back, the way generation stamps.
      w.touch(w.chunk_index(x, y));
      w.chunk_ptrs[w.chunk_index(x, y)][local_index(x, y)] = cell::make(mat, 290);
      break;
    case Edit::Fill: {
      const Cell c = cell::make(mat, 290);
      w.fill_parallel([&](std::size_t i, std::span<Cell, CHUNK_CELLS> cells) {
        for (std::size_t k = 0; k < CHUNK_CELLS; ++k) cells[k] = k % 3 == i % 3 ? c : w.chunks[i][k];
      });
      break;
    }
    case Edit::Wake: w.wake_all(); break;
  }
}

TEST(MaterialCounts, EqualACountOfEveryCellAfterStepsAndEdits) {
  const test::MixedMaterials m = test::mixed_materials();
  for (const std::size_t threads : {std::size_t{1}, tasks::max_threads()}) {
    tasks::ThreadLimit limit(threads);
    World w = test::mixed_world(m, 6, 5);
    expect_counts(w, "fresh");
    std::mt19937_64 rng(threads);
    for (int round = 0; round < 60; ++round) {
      const std::string at = "threads " + std::to_string(threads) + " round " + std::to_string(round);
      // Counts between steps, right after edits whose marks no step has
      // taken yet, and after several steps without one.
      for (int e = static_cast<int>(rng() % 4); e > 0; --e) {
        const Edit kind = round < 11 ? EDITS[round] : EDITS[rng() % std::size(EDITS)];
        if (kind == Edit::Fill && rng() % 4 != 0) continue;  // rarely: it resets the planet's life
        edit(w, m, kind, rng);
      }
      if (rng() % 3 == 0) expect_counts(w, at + " after edits");
      // Now and then long enough for busy chunks to fall asleep before the
      // count.
      const int steps = rng() % 6 == 0 ? 30 : static_cast<int>(rng() % 5);
      for (int s = 0; s < steps; ++s) w.step();
      expect_counts(w, at);
      ASSERT_FALSE(HasFailure()) << at;
    }
  }
}

TEST(MaterialCounts, RepeatedCountsAndAChangedTable) {
  const test::MixedMaterials m = test::mixed_materials();
  World w = test::mixed_world(m, 3, 2);
  const std::vector<std::uint64_t> first = w.material_counts();
  EXPECT_EQ(w.material_counts(), first);  // nothing written: the same counts again

  // A larger table whose first ids are the old ones: the result has its size.
  test::TableBuilder b;
  for (std::size_t id = b.spark() + 1; id < m.table->size(); ++id)
    b.add("M" + std::to_string(id), qv_matter::Phase::Solid);
  const MaterialId extra = b.add("Extra", qv_matter::Phase::Solid);
  w.materials = b.build();
  ASSERT_EQ(w.materials->size(), m.table->size() + 1);
  std::vector<std::uint64_t> want = first;
  want.push_back(0);
  EXPECT_EQ(w.material_counts(), want);
  w.set(5, 5, cell::make(extra, 290));
  EXPECT_EQ(w.material_counts(), count_cells(w));
}

TEST(MaterialCounts, EmptyWorld) {
  const test::MixedMaterials m = test::mixed_materials();
  World w = World::create(m.table, 0, 0, Vec2{0.0f, 0.0f}, 1);
  EXPECT_EQ(w.material_counts(), std::vector<std::uint64_t>(m.table->size(), 0));
  w.step();
  EXPECT_EQ(w.material_counts(), std::vector<std::uint64_t>(m.table->size(), 0));
}

}  // namespace
}  // namespace qv_sim
