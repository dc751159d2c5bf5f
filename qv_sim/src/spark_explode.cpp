// Sparks and explosions: the two effects that reach beyond a cell's
// neighbours. Both run after the step's passes (or from World::explode),
// in order on one stream, and mark through the atomic path, a run of cells
// along a row at a time; only a spark's walk, which draws nothing, may run
// on the task pool beside walks whose cells it cannot meet (sparks.hpp).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <span>
#include <vector>

#include "qv_sim/world.hpp"
#include "sim_detail.hpp"
#include "sparks.hpp"

namespace qv_sim {

using qv_matter::Material;
using qv_matter::Phase;

namespace {

constexpr std::int16_t SPARK_HEAT = 12;
constexpr int MAX_SPARK_EXPLOSIONS = 3;

struct CellXY {
  std::int32_t x, y;
};
constexpr std::size_t SPARK_STACK_CELLS = 64;

// The woken 3x3 marks of cells taken one after another, merged while the
// cells run along one row: boxes of the same three rows side by side cover
// exactly their bounding box, so marking that once leaves every tile as
// marking each cell would, for a fraction of the atomics. Sparks run along
// wires and blasts fill rows, so most marks merge.
class RowMarks {
 public:
  RowMarks(const View& v, Ctx& ctx) : view_(v), ctx_(ctx) {}
  RowMarks(const RowMarks&) = delete;
  RowMarks& operator=(const RowMarks&) = delete;

  void add(std::int32_t x, std::int32_t y) {
    if (open_ && y == y_ && x == x1_ + 1) {
      x1_ = x;
      return;
    }
    flush();
    open_ = true;
    y_ = y;
    x0_ = x1_ = x;
  }
  void flush() {
    if (open_) view_.mark(ctx_, x0_ - 1, y_ - 1, x1_ + 1, y_ + 1, true);
    open_ = false;
  }

 private:
  const View& view_;
  Ctx& ctx_;
  bool open_ = false;
  std::int32_t y_ = 0, x0_ = 0, x1_ = 0;
};

}  // namespace

namespace {

// A spark's walk: breadth-first over conductive cells from (x, y), charging
// and heating at most `power` of them and marking them, and calling
// blast(reaction, cell) at every visit of a neighbour whose pair with the
// spark holds a blast, in the order met. The walk draws nothing, so its
// draws can be made at once (View::spark) or later, in the sparks' order
// (the step's walks on the task pool). It reads and writes only cells within
// power + 1 steps of (x, y).
template <class Blast>
void walk_spark(const View& v, Ctx& ctx, std::int32_t x, std::int32_t y, std::uint16_t power, Blast&& blast) {
  const MaterialTable& table = *v.materials;
  // Every queued cell but the start was charged, so the queue never holds
  // more than power + 1 cells. A battery's few cells fit on the stack; only
  // a rare strong spark allocates.
  std::array<CellXY, SPARK_STACK_CELLS> small;
  std::vector<CellXY> large;
  CellXY* queue = small.data();
  if (std::size_t{power} + 1 > small.size()) {
    large.resize(std::size_t{power} + 1);
    queue = large.data();
  }
  std::size_t queued = 0;
  queue[queued++] = {x, y};
  std::uint16_t charged = 0;
  RowMarks marks(v, ctx);
  // The table's arrays and the world's shape, read once: every visit looks a
  // neighbour's material and its pair with the spark up.
  const auto w = static_cast<std::uint32_t>(v.width), h = static_cast<std::uint32_t>(v.height);
  Cell* const* const chunk_cells = v.chunk_ptrs;
  const std::int32_t row_chunks = v.chunks_w;
  const std::size_t n_materials = table.materials.size();
  const Material* mats = table.materials.data();
  const std::uint16_t* spark_pairs = table.pairs.get() + std::size_t{table.spark} * n_materials;
  for (std::size_t head = 0; head < queued; ++head) {
    const CellXY from = queue[head];
    const qv_hex::HexDir* dirs = qv_hex::HEX_DIRS[qv_hex::row_parity(from.y)];
    for (int k = 0; k < qv_hex::DIR_COUNT; ++k) {
      const qv_hex::HexDir d = dirs[k];
      // As qv_hex::neighbour: wrapping, so the far int32 edges fall outside.
      const std::uint32_t col = static_cast<std::uint32_t>(from.x) + static_cast<std::uint32_t>(d.dc);
      const std::uint32_t row = static_cast<std::uint32_t>(from.y) + static_cast<std::uint32_t>(d.dr);
      if (col >= w || row >= h) continue;  // negative ones wrap far beyond
      const qv_hex::CellPos n{static_cast<std::int32_t>(col), static_cast<std::int32_t>(row)};
      Cell& c =
          chunk_cells[static_cast<std::size_t>((n.row >> 6) * row_chunks + (n.col >> 6))][local_index(n.col, n.row)];
      const MaterialId id = cell::material(c);
      if (id >= n_materials) std::abort();  // as detail::material
      const Material& m = mats[id];
      if (m.conductive) {
        if (cell::charged(c) || charged >= power) continue;
        const std::int32_t t = std::min<std::int32_t>(cell::temp(c) + SPARK_HEAT, INT16_MAX);
        c = cell::with_temp(cell::with_flags(c, cell::flags(c) | FLAG_CHARGED), static_cast<std::int16_t>(t));
        queue[queued++] = {n.col, n.row};
        ++charged;
        marks.add(n.col, n.row);
        continue;
      }
      // Only the reaction's chance and blast count; its window, heat and
      // results belong to the cell rules.
      const std::uint16_t pair = spark_pairs[id];
      if (pair == 0) continue;
      const qv_matter::Reaction& r = table.reactions[pair - 1u];
      if (r.explosion) blast(r, n);
    }
  }
  marks.flush();
}

// The draw for one blast a spark met, once fewer than its three have gone
// off: on the chance, an explosion event at the cell.
void draw_blast(Ctx& ctx, const qv_matter::Reaction& r, qv_hex::CellPos at, int& explosions) {
  if (explosions >= MAX_SPARK_EXPLOSIONS || !ctx.rng.chance(r.p)) return;
  ctx.events.push_back(Event::blast(at.col, at.row, *r.explosion));
  ++explosions;
}

}  // namespace

void View::spark(Ctx& ctx, std::int32_t x, std::int32_t y, std::uint16_t power) const {
  int explosions = 0;
  walk_spark(*this, ctx, x, y, power,
             [&ctx, &explosions](const qv_matter::Reaction& r, qv_hex::CellPos at) { draw_blast(ctx, r, at, explosions); });
}

namespace detail {

void spark_walk(const View& v, Ctx& ctx, std::int32_t x, std::int32_t y, std::uint16_t power,
                std::vector<SparkBlast>& met) {
  walk_spark(v, ctx, x, y, power,
             [&met](const qv_matter::Reaction& r, qv_hex::CellPos at) { met.push_back({&r, at.col, at.row}); });
}

void spark_draws(Ctx& ctx, std::span<const SparkBlast> met) {
  int explosions = 0;
  for (const SparkBlast& b : met) draw_blast(ctx, *b.reaction, {b.x, b.y}, explosions);
}

CellBox spark_box(std::int32_t x, std::int32_t y, std::uint16_t power) {
  const std::int32_t r = std::int32_t{power} + 1;  // each step moves a column and a row at most
  return {x - r, y - r, x + r, y + r};
}

CellBox blast_box(std::int32_t x, std::int32_t y, std::uint8_t radius) {
  const qv_hex::Vec2 centre = qv_hex::cell_center(x, y);
  return disc_box(centre.x, centre.y, blast_reach(radius));
}

CellBox event_box(const Event& e) {
  return e.kind == EVENT_SPARK ? spark_box(e.x, e.y, e.spark_power) : blast_box(e.x, e.y, e.radius);
}

bool events_stay_local(const MaterialTable& table) {
  // Both row parities, as cell centres shift with them.
  const auto within = [](const CellBox& b, std::int32_t x, std::int32_t y, std::int32_t reach) {
    return x - b.x0 <= reach && b.x1 - x <= reach && y - b.y0 <= reach && b.y1 - y <= reach;
  };
  for (const Material& m : table.materials) {
    if (m.electric != 0 && !within(spark_box(100, 100, m.electric), 100, 100, LOCAL_REACH)) return false;
  }
  for (const qv_matter::Reaction& r : table.reactions) {
    if (!r.explosion) continue;
    for (const std::int32_t y : {100, 101}) {
      if (!within(blast_box(100, y, r.explosion->radius), 100, y, LOCAL_REACH - 1)) return false;
    }
  }
  return true;
}

}  // namespace detail

void View::explode(Ctx& ctx, std::int32_t x, std::int32_t y, std::uint8_t radius, float power) const {
  const MaterialTable& table = *materials;
  const float R = detail::blast_reach(radius);
  const qv_hex::Vec2 centre = qv_hex::cell_center(x, y);
  // The box the step's walks keep clear of, so the two can never differ.
  const detail::CellBox box = detail::blast_box(x, y, radius);
  const std::int32_t row0 = std::max(box.y0, 0), row1 = std::min(box.y1, height - 1);
  const std::int32_t col0 = std::max(box.x0, 0), col1 = std::min(box.x1, width - 1);
  const float break_force = 90.0f * power;
  RowMarks marks(*this, ctx);
  for (std::int32_t r = row0; r <= row1; ++r) {
    for (std::int32_t c = col0; c <= col1; ++c) {
      const qv_hex::Vec2 p = qv_hex::cell_center(c, r);
      const float dx = p.x - centre.x, dy = p.y - centre.y;
      const float dist = std::sqrt(dx * dx + dy * dy);
      if (!(dist <= R)) continue;
      const float f = 1.0f - dist / R;
      Cell& cell = at(c, r);
      const std::int16_t heated = detail::trunc_i16(static_cast<float>(cell::temp(cell)) + f * 350.0f * power);
      const Material& m = detail::material(table, cell::material(cell));
      switch (m.phase) {
        case Phase::Void:
        case Phase::Gas:
          cell = ctx.rng.chance(f) ? fresh(ctx, table.fire, heated) : cell::with_temp(cell, heated);
          break;
        case Phase::Powder:
        case Phase::Solid:
          if (m.hardness <= 249 && break_force * f > static_cast<float>(m.hardness)) {
            const MaterialId into = f > 0.65f ? table.fire : m.phase == Phase::Solid ? table.rubble : table.air;
            cell = fresh(ctx, into, heated);
          } else {
            cell = cell::with_temp(cell, heated);
          }
          break;
        case Phase::Liquid: cell = cell::with_temp(cell, heated); break;
      }
      marks.add(c, r);
    }
  }
  marks.flush();
}

}  // namespace qv_sim
