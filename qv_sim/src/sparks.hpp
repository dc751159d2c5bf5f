#pragma once
// The step's events on several threads. A spark comes in two halves: the
// walk over the wires, which touches only cells near the spark and draws
// nothing, and the draws for the blasts it met, made afterwards in the
// events' order. Walking and then drawing leaves exactly what View::spark
// leaves. Explosions draw throughout, so they stay in order on one thread.

#include <cstdint>
#include <span>
#include <vector>

#include "qv_matter/material_table.hpp"
#include "qv_sim/world.hpp"
#include "sim_detail.hpp"

namespace qv_sim::detail {

// A visit of the walk to a cell whose pair with the spark holds a blast.
struct SparkBlast {
  const qv_matter::Reaction* reaction;
  std::int32_t x, y;
};

// View::spark's walk from (x, y): charges, heats and marks (through ctx,
// never its own chunk's private marks), and appends every blast visit, in
// the order met, to `met`. Draws nothing.
void spark_walk(const View& v, Ctx& ctx, std::int32_t x, std::int32_t y, std::uint16_t power,
                std::vector<SparkBlast>& met);

// The draws of a spark whose walk met `met`, from ctx's stream: appends its
// explosion events to ctx.events as View::spark would have.
void spark_draws(Ctx& ctx, std::span<const SparkBlast> met);

// The cells an event may read or write, unclipped. A spark's walk charges
// at most `power` cells, each next to one charged before, and reads their
// neighbours; an explosion reaches its disc's box.
CellBox spark_box(std::int32_t x, std::int32_t y, std::uint16_t power);
CellBox blast_box(std::int32_t x, std::int32_t y, std::uint8_t radius);
CellBox event_box(const Event& e);
constexpr bool overlap(const CellBox& a, const CellBox& b) {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

// How far, in cells, a step's event may reach from the chunk that raised
// it (sparks start in the chunk, blasts at most a cell beyond it) for the
// events of chunks two apart never to touch the same cell.
inline constexpr std::int32_t LOCAL_REACH = CHUNK / 2 - 1;

// Whether every spark and blast the table's materials and reactions can
// raise reaches less than LOCAL_REACH from its chunk.
bool events_stay_local(const MaterialTable& table);

}  // namespace qv_sim::detail
