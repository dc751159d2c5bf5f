// The parts of drawing that need no window: colours, the image store and the
// shape list.
#include <cassert>
#include <cmath>
#include <numbers>

#include "engine/render.hpp"

namespace engine {

std::uint8_t to_u8(float component) {
  // The value is clamped to [0,1], then scaled and rounded: 0.5 gives 127.5, which rounds to 128;
  // -1 gives 0, and 2 gives 255.
  const float c = component < 0.f ? 0.f : (component > 1.f ? 1.f : component);
  return static_cast<std::uint8_t>(std::lround(c * 255.f));
}

// ---------------------------------------------------------------------------
// Images

Image Image::rgba8(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> data) {
  // A 2x3 image needs 2*3*4 = 24 bytes.
  assert(data.size() == std::size_t{width} * height * 4);
  return Image{width, height, std::move(data)};
}

ImageHandle Images::add(Image image) {
  std::uint32_t slot;
  if (!free_.empty()) {
    slot = free_.back();
    free_.pop_back();
  } else {
    slot = static_cast<std::uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  Slot& s = slots_[slot];
  // Handles share this key, while the slot keeps only a non-owning owner pointer to it. The slot
  // therefore counts as held while any copy of the handle lives.
  auto key = std::make_shared<const ImageHandle::Key>(ImageHandle::Key{slot, s.generation});
  s.owner = key;
  s.image = std::move(image);
  s.changed = true;
  s.in_use = true;
  return ImageHandle(std::move(key));
}

const Images::Slot* Images::find(const ImageHandle& handle) const {
  if (!handle.key_ || handle.key_->slot >= slots_.size()) return nullptr;
  const Slot& s = slots_[handle.key_->slot];
  // If the image was removed, or the slot moved to a new generation, the lookup yields null.
  return s.generation == handle.key_->generation && s.image ? &s : nullptr;
}

Images::Slot* Images::find(const ImageHandle& handle) {
  // The const lookup is reused; the const_cast is sound because *this is not const here.
  return const_cast<Slot*>(static_cast<const Images&>(*this).find(handle));
}

const Image* Images::get(const ImageHandle& handle) const {
  const Slot* s = find(handle);
  return s ? &*s->image : nullptr;
}

Image* Images::get_mut(const ImageHandle& handle) {
  Slot* s = find(handle);
  if (!s) return nullptr;
  // Any mutable access marks the image changed, whether or not the caller writes to it.
  s->changed = true;
  return &*s->image;
}

void Images::remove(const ImageHandle& handle) {
  // Only the image is dropped; the slot stays in use until its handles are gone and
  // collect_garbage runs.
  if (Slot* s = find(handle)) s->image.reset();
}

std::size_t Images::size() const {
  std::size_t n = 0;
  // Slots whose image was removed still in use are not counted.
  for (const Slot& s : slots_) n += s.image ? 1 : 0;
  return n;
}

// A slot is reused once no handle names it; its generation keeps stale
// handles (none can exist by then, but weak ones might) from matching.
void Images::collect_garbage() {
  for (std::uint32_t i = 0; i < slots_.size(); ++i) {
    Slot& s = slots_[i];
    // Only slots still in use whose owning key has expired are reclaimed.
    if (!s.in_use || !s.owner.expired()) continue;
    s.image.reset();
    s.in_use = false;
    // The bumped generation keeps a key from the slot's earlier use from matching after reuse.
    ++s.generation;
    free_.push_back(i);
  }
}

// ---------------------------------------------------------------------------
// Shapes

void Shapes::circle(Vec2 centre, float radius, Color color, std::uint32_t segments) {
  // Fewer than 3 segments are raised to 3, a triangle.
  if (segments < 3) segments = 3;
  // The unit circle is cached by segment count and rebuilt only when the count changes. With 4
  // segments it holds the angles 0, 90, 180 and 270 degrees plus a closing copy, 5 points.
  if (unit_circle_.size() != std::size_t{segments} + 1) {
    unit_circle_.resize(std::size_t{segments} + 1);
    for (std::uint32_t i = 0; i < segments; ++i) {
      const double a = 2.0 * std::numbers::pi * i / segments;
      unit_circle_[i] = {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
    }
    unit_circle_[segments] = unit_circle_[0];  // closed exactly
  }
  const auto first = static_cast<std::uint32_t>(points_.size());
  for (Vec2 u : unit_circle_) points_.push_back({centre.x + u.x * radius, centre.y + u.y * radius});
  // Each shape records its first point, its point count and its colour; a circle is a closed
  // polyline of segments+1 points.
  shapes_.push_back({first, segments + 1, color});
}

void Shapes::line(Vec2 from, Vec2 to, Color color) {
  const auto first = static_cast<std::uint32_t>(points_.size());
  points_.push_back(from);
  points_.push_back(to);
  shapes_.push_back({first, 2, color});
}

void Shapes::rect(Vec2 centre, Vec2 size, Color color) {
  const float hx = size.x * 0.5f;
  const float hy = size.y * 0.5f;
  const auto first = static_cast<std::uint32_t>(points_.size());
  points_.push_back({centre.x - hx, centre.y - hy});
  points_.push_back({centre.x + hx, centre.y - hy});
  points_.push_back({centre.x + hx, centre.y + hy});
  points_.push_back({centre.x - hx, centre.y + hy});
  // The fifth point repeats the first corner to close the outline. For centre (0,0) and size (2,4)
  // the points are (-1,-2), (1,-2), (1,2), (-1,2), (-1,-2).
  points_.push_back({centre.x - hx, centre.y - hy});
  shapes_.push_back({first, 5, color});
}

void Shapes::clear() {
  // The cached unit circle is kept across clears.
  points_.clear();
  shapes_.clear();
}

}  // namespace engine
