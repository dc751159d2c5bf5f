// World::step: tick and stamp, fields, the swap of dirty into work, the four
// checkerboard passes and the serial phase with its explosion cap.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "step_fixture.hpp"
#include "tasks/tasks.hpp"
#include "table_fixture.hpp"

namespace qv_sim {
namespace {

using qv_matter::Explosion;
using qv_matter::Material;
using qv_matter::Phase;
using qv_matter::Reaction;
using test::fill;
using test::put;
using test::TableBuilder;

// ------------------------------------------------------------ tick, stamp

TEST(Step, ANewWorldStepsWithoutWork) {
  test::StoneSand m = test::stone_sand();
  World w = test::small_world(m.table, 3, 2);
  put(w, 10, 10, m.stone);  // an edit...
  w.step();                 // ...is worked off,
  ASSERT_EQ(w.active_chunks, 1u);
  const std::vector<ChunkCells> before(w.chunks.begin(), w.chunks.end());
  w.step();  // and then nothing is dirty
  EXPECT_EQ(w.tick, 2u);
  EXPECT_EQ(w.active_chunks, 0u);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), w.chunks.begin()));
  EXPECT_GE(w.step_ms, 0.0f);
}

TEST(Step, TheStampIsTickModulo255PlusOne) {
  const std::pair<std::uint64_t, std::uint8_t> cases[] = {{1, 2}, {254, 255}, {255, 1}, {256, 2}, {510, 1}};
  for (const auto& [tick, stamp] : cases) {
    SCOPED_TRACE(tick);
    test::StoneSand m = test::stone_sand();
    World w = test::small_world(m.table);
    w.tick = tick - 1;
    put(w, 20, 30, m.sand);
    w.step();
    ASSERT_EQ(w.tick, tick);
    const Cell moved = cell::material(w.at(19, 29)) == m.sand ? w.at(19, 29) : w.at(20, 29);
    ASSERT_EQ(cell::material(moved), m.sand);
    EXPECT_EQ(cell::stamp(moved), stamp);
    EXPECT_EQ(cell::stamp(w.at(20, 30)), stamp);  // the vacuum it swapped with
  }
}

TEST(Step, ACellStamped255StepsAgoIsSkippedOnce) {
  test::StoneSand m = test::stone_sand();
  World w = test::small_world(m.table);
  // Moved at tick 1 (stamp 2); tick 256 has stamp 2 again.
  w.set(20, 30, cell::make(m.sand, 290, 2));
  w.tick = 255;
  w.step();
  EXPECT_EQ(cell::material(w.at(20, 30)), m.sand);  // skipped: it floats
  w.set(20, 30, w.at(20, 30));                      // wake it again
  w.step();
  EXPECT_NE(cell::material(w.at(20, 30)), m.sand);
}

TEST(Step, EveryChunkWithWorkIsCounted) {
  test::StoneSand m = test::stone_sand();
  World w = test::small_world(m.table, 3, 2);
  w.wake_all();
  w.step();
  EXPECT_EQ(w.active_chunks, 6u);
  for (std::size_t i = 0; i < w.chunk_count(); ++i) {
    for (const TileRect& r : w.work[i]) EXPECT_FALSE(r.empty());
  }
  EXPECT_TRUE(test::nothing_dirty(w));  // vacuum does nothing, so it all sleeps
  w.step();
  EXPECT_EQ(w.active_chunks, 0u);
  for (std::size_t i = 0; i < w.chunk_count(); ++i) {
    for (const TileRect& r : w.work[i]) EXPECT_TRUE(r.empty());
  }
}

TEST(Step, AWorldOneChunkWideLetsSandFallThroughEveryChunk) {
  test::StoneSand m = test::stone_sand();
  World w = test::small_world(m.table, 1, 3);
  for (std::int32_t y = 150; y < 180; ++y) put(w, 32, y, m.sand);
  for (int i = 0; i < 250; ++i) w.step();
  int sand = 0, on_floor = 0;
  std::int32_t top = -1;
  for (std::int32_t y = 0; y < w.height; ++y)
    for (std::int32_t x = 0; x < w.width; ++x)
      if (cell::material(w.at(x, y)) == m.sand) {
        ++sand;
        on_floor += y == 0;
        top = y;
      }
  EXPECT_EQ(sand, 30);
  EXPECT_GT(on_floor, 0);
  EXPECT_LT(top, 30);  // piled on the floor
  EXPECT_TRUE(test::nothing_dirty(w));
}

// The step keeps the rules' records of a table from step to step; a world
// handed another table must step by that one from its next step on.
TEST(Step, AReplacedTableRulesTheNextStep) {
  test::StoneSand m = test::stone_sand();
  TableBuilder b;
  b.vacuum();
  b.add("Stone", Phase::Solid, [](Material& x) { x.density = 300; });
  const MaterialId fixed = b.add("Sand", Phase::Solid, [](Material& x) { x.density = 150; });
  ASSERT_EQ(fixed, m.sand);
  const std::shared_ptr<const MaterialTable> solid_sand = b.build();

  World w = test::small_world(m.table);
  put(w, 20, 30, m.sand);
  w.step();
  ASSERT_NE(cell::material(w.at(20, 30)), m.sand);  // it fell under the first table
  w.materials = solid_sand;
  put(w, 40, 30, m.sand);
  w.step();
  EXPECT_EQ(cell::material(w.at(40, 30)), m.sand);  // solid now: it stays
  w.materials = m.table;
  put(w, 40, 30, m.sand);
  w.step();
  EXPECT_NE(cell::material(w.at(40, 30)), m.sand);  // and falls again under the first
}

// ------------------------------------------------------------------ fields

// A sand grain at a well's centre, vacuum around it: it stays while the
// well bends gravity there and falls once the well is gone.
struct WellRun {
  std::vector<bool> box_worked, redrawn, flagged, grain_stayed;
  std::vector<std::size_t> fields_left;
};

WellRun run_well(std::uint32_t ttl, int steps) {
  test::StoneSand m = test::stone_sand();
  World w = test::small_world(m.table, 2, 2);
  put(w, 70, 70, m.sand);
  const qv_hex::Vec2 c = qv_hex::cell_center(70, 70);
  w.fields.push_back(Field{c.x, c.y, 20.0f, 100.0f, ttl});
  WellRun r;
  for (int i = 0; i < steps; ++i) {
    for (ChunkDirty& d : w.dirty) d.redraw.store(0);
    w.step();
    // The box spans columns 64..76 and rows 63..78, in chunks 1 and 3.
    r.box_worked.push_back(test::worked_at(w, 64, 63) && test::worked_at(w, 76, 78) && !test::worked_at(w, 63, 63) &&
                           !test::worked_at(w, 76, 79));
    r.redrawn.push_back(w.dirty[1].redraw.load() == 1 && w.dirty[3].redraw.load() == 1 &&
                        w.dirty[0].redraw.load() == 0);
    r.flagged.push_back(w.field_chunks[1] == 1 && w.field_chunks[3] == 1 && w.field_chunks[0] == 0);
    r.grain_stayed.push_back(cell::material(w.at(70, 70)) == m.sand);
    r.fields_left.push_back(w.fields.size());
    if (!r.grain_stayed.back()) break;
  }
  return r;
}

TEST(StepFields, ATtlOfThreeKeepsTheBoxAwakeThreeStepsAndBendsGravityInTwo) {
  const WellRun r = run_well(3, 4);
  ASSERT_EQ(r.box_worked.size(), 3u);
  EXPECT_EQ(r.box_worked, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(r.redrawn, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(r.fields_left, (std::vector<std::size_t>{1, 1, 0}));
  EXPECT_EQ(r.flagged, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(r.grain_stayed, (std::vector<bool>{true, true, false}));
}

TEST(StepFields, ATtlOfZeroIsMarkedOnceAndRemovedAtOnce) {
  const WellRun r = run_well(0, 2);
  ASSERT_EQ(r.box_worked.size(), 1u);
  EXPECT_TRUE(r.box_worked[0]);
  EXPECT_TRUE(r.redrawn[0]);
  EXPECT_EQ(r.fields_left[0], 0u);
  EXPECT_FALSE(r.flagged[0]);
  EXPECT_FALSE(r.grain_stayed[0]);
}

TEST(StepFields, AFieldOutsideTheWorldFlagsNothing) {
  test::StoneSand m = test::stone_sand();
  World w = test::small_world(m.table, 2, 2);
  w.fields.push_back(Field{-500.0f, -500.0f, 20.0f, 100.0f, 5});
  w.step();
  EXPECT_EQ(w.active_chunks, 0u);
  for (std::uint8_t f : w.field_chunks) EXPECT_EQ(f, 0);
}

// ---------------------------------------------------------- serial phase

// Four chunks (one of each colour) hold reacting pairs that each raise an
// explosion, and a battery whose spark charges a wire.
struct Blasts {
  std::array<int, 4> exploded{};
  std::array<bool, 4> wire_charged{};
};

Blasts blast_step(std::uint64_t tick_before, const std::array<int, 4>& pairs_per_chunk) {
  TableBuilder b;
  const MaterialId slag = b.add("Slag", Phase::Solid, [](Material& x) { x.hardness = 255; });
  const MaterialId a = b.add("A", Phase::Solid);
  const MaterialId bm = b.add("B", Phase::Solid);
  const MaterialId wire = b.add("Wire", Phase::Solid, [](Material& x) { x.conductive = true; });
  const MaterialId battery = b.add("Battery", Phase::Solid, [](Material& x) { x.electric = 5; });
  b.react(a, bm, [slag](Reaction& r) {
    r.p = 1.0f;
    r.into_a = slag;
    r.into_b = slag;
    r.explosion = Explosion{0, 1.0f};  // heats just the struck cell by 350
  });
  World w = test::small_world(b.build(), 2, 2);
  w.tick = tick_before;
  for (int c = 0; c < 4; ++c) {
    const std::int32_t x0 = (c & 1) * 64, y0 = (c >> 1) * 64;
    for (int k = 0; k < pairs_per_chunk[static_cast<std::size_t>(c)]; ++k) {
      put(w, x0 + 4 + 6 * k, y0 + 20, a);
      put(w, x0 + 5 + 6 * k, y0 + 20, bm);
    }
    put(w, x0 + 10, y0 + 40, battery);
    for (std::int32_t x = 11; x < 16; ++x) put(w, x0 + x, y0 + 40, wire);
  }
  w.step();
  Blasts r;
  for (int c = 0; c < 4; ++c) {
    const std::int32_t x0 = (c & 1) * 64, y0 = (c >> 1) * 64;
    for (std::int32_t x = 0; x < 64; ++x)
      r.exploded[static_cast<std::size_t>(c)] += cell::temp(w.at(x0 + x, y0 + 20)) == 640;
    r.wire_charged[static_cast<std::size_t>(c)] = cell::charged(w.at(x0 + 11, y0 + 40));
  }
  return r;
}

TEST(StepSerialPhase, OnlyTheFirst24ExplosionsInPassOrderRunAndEverySparkRuns) {
  // Chunk c has colour c here; pass p updates colour (p + tick) mod 4, so the
  // order of the event list rotates with the tick.
  const std::array<int, 4> pairs{6, 8, 8, 8};  // 30 explosion events
  struct Case {
    std::uint64_t tick_before;
    std::array<int, 4> exploded;
  };
  const Case cases[] = {
      {0, {0, 8, 8, 8}},  // tick 1: colours 1, 2, 3, 0 — chunk 0 comes last and loses all 6
      {1, {6, 2, 8, 8}},  // tick 2: 2, 3, 0, 1
      {2, {6, 8, 2, 8}},  // tick 3: 3, 0, 1, 2
      {3, {6, 8, 8, 2}},  // tick 4: 0, 1, 2, 3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tick_before + 1);
    const Blasts r = blast_step(c.tick_before, pairs);
    EXPECT_EQ(r.exploded, c.exploded);
    EXPECT_EQ(r.wire_charged, (std::array<bool, 4>{true, true, true, true}));
  }
}

// Wires cross every chunk edge of a 4 x 3 chunk world, fed by batteries a
// few cells either side of each edge, so the walks of neighbouring chunks'
// sparks meet and their order decides which cells each charges; fuses along
// the wires make the walks' blast draws, and reacting pairs beside the
// batteries set off explosions that cut the wires, before or after the
// sparks that run along them. Many sparks run on the task pool when there
// are threads to run them, one by one on a single thread: the worlds must
// not differ. A battery strong enough to reach beyond half a chunk sends
// every spark of its step back to the serial path.
struct WiredRun {
  std::vector<ChunkCells> cells;
  std::vector<TileRects> dirty;
};

// On `threads` threads; `participants` (0: as the work decides) forced on
// every call, as the small world may otherwise keep the caller alone.
WiredRun wired_run(std::size_t threads, std::size_t participants, std::uint16_t strong_battery) {
  tasks::ThreadLimit limit(threads);
  std::optional<tasks::ForceParticipants> force;
  if (participants != 0) force.emplace(participants);
  TableBuilder b;
  const MaterialId stone = b.add("Stone", Phase::Solid);
  const MaterialId slag = b.add("Slag", Phase::Solid, [](Material& x) { x.hardness = 255; });
  const MaterialId a = b.add("A", Phase::Solid);
  const MaterialId bm = b.add("B", Phase::Solid);
  const MaterialId fuse = b.add("Fuse", Phase::Solid, [](Material& x) { x.hardness = 255; });
  const MaterialId wire = b.add("Wire", Phase::Solid, [](Material& x) {
    x.conductive = true;
    x.hardness = 60;
  });
  const MaterialId battery = b.add("Battery", Phase::Solid, [](Material& x) {
    x.electric = 12;
    x.hardness = 255;
  });
  const MaterialId strong = b.add("Strong", Phase::Solid, [strong_battery](Material& x) {
    x.electric = strong_battery;
    x.hardness = 255;
  });
  b.react(a, bm, [slag](Reaction& r) {
    r.p = 1.0f;
    r.into_a = slag;
    r.into_b = slag;
    r.explosion = Explosion{2, 3.0f};
  });
  b.react(b.spark(), fuse, [](Reaction& r) {
    r.p = 0.5f;
    r.explosion = Explosion{0, 0.5f};
  });
  World w = test::small_world(b.build(), 4, 3);
  fill(w, stone);
  for (std::int32_t y = 8; y < w.height; y += 8) {
    for (std::int32_t x = 0; x < w.width; ++x) put(w, x, y, wire);
    for (std::int32_t x = 5; x < w.width; x += 10) put(w, x, y + 1, fuse);
    for (const std::int32_t edge : {64, 128, 192}) {
      put(w, edge - 6, y, battery);
      put(w, edge + 5, y, battery);
    }
  }
  for (std::int32_t x = 32; x < w.width; x += 64)
    for (std::int32_t y = 0; y < w.height; ++y) put(w, x, y, wire);
  put(w, 100, 100, strong);
  // The pairs go off in the second step, once the first has shown how many
  // sparks there are.
  w.step();
  for (int k = 0; k < 8; ++k) {
    const std::int32_t x = 64 * (1 + k % 3) + (k % 2 == 0 ? 3 : -9), y = 15 + 24 * k;
    put(w, x, y, a);
    put(w, x + 1, y, bm);
  }
  for (int i = 0; i < 11; ++i) w.step();
  WiredRun r{{w.chunks.begin(), w.chunks.end()}, {}};
  for (const ChunkDirty& d : w.dirty) {
    TileRects rects;
    for (std::size_t t = 0; t < TILES; ++t) rects[t] = d.tiles[t].load();
    r.dirty.push_back(rects);
  }
  return r;
}

TEST(StepSerialPhase, SparksWhoseWiresMeetAcrossChunksLeaveTheSameWorldOnOneThreadAndOnMany) {
  ASSERT_GT(tasks::max_threads(), 1u) << "needs a machine with several cores";
  for (const std::uint16_t strong : {std::uint16_t{12}, std::uint16_t{40}}) {
    SCOPED_TRACE(strong);
    const WiredRun one = wired_run(1, 0, strong);
    std::size_t charged = 0;
    for (std::size_t c = 0; c < one.cells.size(); ++c)
      for (std::size_t k = 0; k < CHUNK_CELLS; ++k) charged += cell::charged(one.cells[c][k]);
    EXPECT_GT(charged, 1000u);  // the sparks ran
    for (const std::size_t participants : {std::size_t{0}, std::size_t{8}}) {
      SCOPED_TRACE(participants);
      const WiredRun many = wired_run(tasks::max_threads(), participants, strong);
      std::size_t differing = 0;
      for (std::size_t c = 0; c < one.cells.size(); ++c)
        for (std::size_t k = 0; k < CHUNK_CELLS; ++k) differing += one.cells[c][k] != many.cells[c][k];
      EXPECT_EQ(differing, 0u);
      EXPECT_TRUE(one.dirty == many.dirty);
    }
  }
}

}  // namespace
}  // namespace qv_sim
