// The F1 chunk overlay: which chunks have an image and where the next world
// step will work. Outlines are immediate shapes, drawn again every frame.

#include <cstdint>
#include <vector>

#include "qv_game/input.hpp"
#include "qv_game/render.hpp"
#include "qv_game/sim.hpp"

namespace render {

void chunk_outlines(const qv_sim::World& cells, std::uint32_t k, std::vector<Outline>& out) {
  const Vec2 o = chunk_origin(k, cells.chunks_w);
  const Vec2 c = chunk_centre(k, cells.chunks_w);
  const float ox = o.x, oy = o.y;
  out.push_back({{c.x, c.y}, {256.0f, 192.0f}, CHUNK_OUTLINE});
  for (const qv_sim::AtomicTileRect& tile : cells.dirty[k].tiles) {
    const qv_sim::TileRect r = tile.load();
    if (r.empty()) continue;
    // A cell's hexagon reaches 4 units right (6 on odd rows) and 4 up from
    // its lower-left corner at (4c, 3r).
    const float left = ox + 4.0f * static_cast<float>(r.min_x);
    const float bottom = oy + 3.0f * static_cast<float>(r.min_y);
    const float right = ox + 4.0f * static_cast<float>(r.max_x) + 6.0f;
    const float top = oy + 3.0f * static_cast<float>(r.max_y) + 4.0f;
    out.push_back({{(left + right) / 2.0f, (bottom + top) / 2.0f}, {right - left, top - bottom}, TILE_OUTLINE});
  }
}

void draw_overlay(bool show_chunks, const ChunkCache& cache, const qv_sim::World& cells, engine::Shapes& shapes) {
  if (!show_chunks) return;
  std::vector<Outline> outlines;
  for (const auto& entry : cache.chunks) {
    // Until update_chunks drops them, a cache may still hold an older,
    // larger planet's chunks.
    if (entry.first < cells.chunk_count()) chunk_outlines(cells, entry.first, outlines);
  }
  for (const Outline& o : outlines) shapes.rect(o.centre, o.size, o.color);
}

void debug_overlay(engine::Res<input::DebugView> view, engine::Res<sim::Sim> sim, engine::Res<ChunkCache> cache,
                   engine::ResMut<engine::Shapes> shapes) {
  draw_overlay(view->show_chunks, *cache, sim->planet.world, *shapes);
}

}  // namespace render
