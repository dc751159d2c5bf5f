// The bodies one run of step_projectiles sees, and the grid that lets a shot
// test only those near it.

#include <algorithm>
#include <cmath>

#include "qv_game/projectile.hpp"

namespace projectile {

namespace {

constexpr float INV_BUCKET = 1.0f / TargetSnapshot::BUCKET;  // a power of two: exact

bool in_reach(const Target& t, Vec2 p, body::Faction shooter) {
  return t.faction != shooter && geom::distance(p, t.position) < t.radius + HIT_MARGIN;
}

std::int32_t buckets_for(std::int32_t cells, float cell_size) {
  const float extent = (static_cast<float>(cells) + 1.0f) * cell_size;
  return std::max(geom::ceil_i32(extent * INV_BUCKET), 1);
}

}  // namespace

const Target* first_hit_by_scan(std::span<const Target> targets, Vec2 p, body::Faction shooter) {
  for (const Target& t : targets)
    if (in_reach(t, p, shooter)) return &t;
  return nullptr;
}

void TargetSnapshot::clear(std::int32_t columns, std::int32_t rows) {
  records_.clear();
  grid_w_ = buckets_for(columns, 4.0f);
  grid_h_ = buckets_for(rows, 3.0f);
  indexed_ = false;
}

std::int32_t TargetSnapshot::bucket_x(float x) const {
  return std::clamp(geom::floor_i32(x * INV_BUCKET), 0, grid_w_ - 1);
}

std::int32_t TargetSnapshot::bucket_y(float y) const {
  return std::clamp(geom::floor_i32(y * INV_BUCKET), 0, grid_h_ - 1);
}

// A record reaches only points p with |p - position| < reach on each axis.
// The box is widened by a margin well above the rounding of the two
// subtractions, so no such point falls in a bucket outside it. Points off
// the grid are clamped to its border buckets, as are the boxes, which keeps
// them inside. A record that can reach nothing (reach not positive, or a
// position that is not finite) gets no bucket.
TargetSnapshot::Span TargetSnapshot::buckets_of(const Target& t) const {
  const float reach = t.radius + HIT_MARGIN;
  const Vec2 at = t.position;
  if (!(reach > 0.0f) || !std::isfinite(at.x) || !std::isfinite(at.y)) return {0, 0, -1, -1};
  const float wide = reach + 1.0f + (std::fabs(at.x) + std::fabs(at.y) + reach) * 0x1p-20f;
  return {bucket_x(at.x - wide), bucket_y(at.y - wide), bucket_x(at.x + wide), bucket_y(at.y + wide)};
}

void TargetSnapshot::index() {
  const std::size_t buckets = static_cast<std::size_t>(grid_w_) * static_cast<std::size_t>(grid_h_);
  starts_.assign(buckets + 1, 0);
  for (const Target& t : records_) {
    const Span s = buckets_of(t);
    for (std::int32_t y = s.y0; y <= s.y1; ++y)
      for (std::int32_t x = s.x0; x <= s.x1; ++x) ++starts_[static_cast<std::size_t>(y * grid_w_ + x) + 1];
  }
  for (std::size_t b = 0; b < buckets; ++b) starts_[b + 1] += starts_[b];
  items_.resize(starts_[buckets]);
  cursor_.assign(starts_.begin(), starts_.end() - 1);
  // Records go in in order, so every bucket lists them in order.
  for (std::uint32_t i = 0; i < records_.size(); ++i) {
    const Span s = buckets_of(records_[i]);
    for (std::int32_t y = s.y0; y <= s.y1; ++y)
      for (std::int32_t x = s.x0; x <= s.x1; ++x) items_[cursor_[static_cast<std::size_t>(y * grid_w_ + x)]++] = i;
  }
  indexed_ = true;
}

const Target* TargetSnapshot::first_hit(Vec2 p, body::Faction shooter) const {
  if (!indexed_) return first_hit_by_scan(records_, p, shooter);
  const std::size_t b = static_cast<std::size_t>(bucket_y(p.y) * grid_w_ + bucket_x(p.x));
  for (std::uint32_t k = starts_[b]; k < starts_[b + 1]; ++k) {
    const Target& t = records_[items_[k]];
    if (in_reach(t, p, shooter)) return &t;
  }
  return nullptr;
}

}  // namespace projectile
