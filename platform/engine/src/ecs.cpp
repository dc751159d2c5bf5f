/*
 * Hands out entity handles as an index plus a generation, so a handle whose slot was freed and
 * reused no longer counts as alive. Freed indices are kept in free_ and reused before the slot
 * arrays grow. Despawning removes the entity's components from every storage before the slot is
 * freed. Commands queues work such as despawns, allocated from its own pool. It runs the whole
 * queue against the world in apply() and then frees it.
 */
#include "engine/ecs.hpp"

#include "engine/log.hpp"

namespace engine {

namespace detail {

std::size_t next_type_index() {
  // Each call returns a distinct index, counting up from 0.
  static std::size_t next = 0;
  return next++;
}

void warn_dead_insert(Entity entity) {
  logger("engine")->warn("insert ignored: entity {}v{} does not exist", entity.index, entity.generation);
}

namespace {
struct DespawnCommand final : Command {
  explicit DespawnCommand(Entity e) : entity(e) {}
  void apply(World& world) override {
    if (!world.despawn(entity))
      logger("engine")->warn("despawn ignored: entity {}v{} does not exist", entity.index, entity.generation);
  }
  Entity entity;
};
}  // namespace

}  // namespace detail

// ---------------------------------------------------------------------------
// Commands

Commands::~Commands() {
  std::pmr::polymorphic_allocator<> alloc(&pool_);
  // Commands still queued here were never applied; they go back to the pool they were allocated
  // from.
  for (detail::Command* c : queue_) alloc.delete_object(c);
}

void Commands::despawn(Entity entity) { push<detail::DespawnCommand>(entity); }

void Commands::apply() {
  std::pmr::polymorphic_allocator<> alloc(&pool_);
  // Index loop: a command never queues another, but stay correct if one does.
  for (std::size_t i = 0; i < queue_.size(); ++i) queue_[i]->apply(*world_);
  // Commands are freed only after the whole queue has run, so none is destroyed while the loop
  // still reaches it.
  for (detail::Command* c : queue_) alloc.delete_object(c);
  queue_.clear();
}

// ---------------------------------------------------------------------------
// World

World::World() : commands_(*this) {}
World::~World() = default;

Entity World::spawn_empty() {
  std::uint32_t index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    // A new slot starts at generation 1, because 0 is kept for "never alive".
    index = static_cast<std::uint32_t>(generations_.size());
    generations_.push_back(1);
    alive_.push_back(0);
  }
  alive_[index] = 1;
  ++live_count_;
  // A first spawn gives {0,1}; after its despawn, the next spawn reuses index 0 as {0,2}, so a
  // kept {0,1} fails is_alive.
  return {index, generations_[index]};
}

bool World::is_alive(Entity entity) const {
  // The bound check comes first, so an index past the arrays is rejected before either is read.
  return entity.index < generations_.size() && alive_[entity.index] != 0 &&
         generations_[entity.index] == entity.generation;
}

bool World::despawn(Entity entity) {
  if (!is_alive(entity)) return false;
  // Storage entries may be null and are skipped.
  for (auto& s : storages_)
    if (s) s->remove(entity.index);
  alive_[entity.index] = 0;
  std::uint32_t& g = generations_[entity.index];
  if (++g == 0) g = 1;  // 0 stays the "never alive" generation
  free_.push_back(entity.index);
  --live_count_;
  return true;
}

}  // namespace engine
