#pragma once
// The entity-component store.
//
//   Entity         64-bit id: 32-bit slot index + 32-bit generation
//   World          entities, components in per-type sparse sets, resources,
//                  and the deferred command queue
//   Query<Cs...>   the entities holding every Cs, narrowed by with / without
//                  filters, visited in ascending slot index
//   Commands       spawn / insert / despawn, applied after the running system
//
// Components and resources are plain movable values. Marker components are
// empty structs. Nothing here is thread-safe: systems run one at a time.
//
// Inside a system, change entities through commands only: a direct spawn or
// insert may grow a component array and leave a query's references dangling.

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <memory_resource>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace engine {

class World;

// ---------------------------------------------------------------------------
// Entity

struct Entity {
  std::uint32_t index = 0;       // the slot number; reused after a despawn
  std::uint32_t generation = 0;  // bumped on every reuse; 0 never names a live entity

  constexpr std::uint64_t to_bits() const { return (std::uint64_t{generation} << 32) | index; }
  static constexpr Entity from_bits(std::uint64_t bits) {
    return {static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32)};
  }
  friend constexpr bool operator==(Entity, Entity) = default;
};

// ---------------------------------------------------------------------------
// Internals the templates below need.

namespace detail {

std::size_t next_type_index();
// A dense number per type, the same in every world.
template <class T>
std::size_t type_index() {
  static const std::size_t index = next_type_index();
  return index;
}

// One component type's sparse set: sparse_ maps a slot index to a position in
// the dense arrays; removal swaps the last element into the hole.
class StorageBase {
 public:
  virtual ~StorageBase() = default;
  bool contains(std::uint32_t index) const { return index < sparse_.size() && sparse_[index] != NPOS; }
  // Every member's slot index is below this bound.
  std::uint32_t slot_bound() const { return static_cast<std::uint32_t>(sparse_.size()); }
  std::size_t size() const { return owners_.size(); }
  virtual void remove(std::uint32_t index) = 0;

 protected:
  static constexpr std::uint32_t NPOS = 0xffffffffu;
  std::vector<std::uint32_t> sparse_;
  std::vector<std::uint32_t> owners_;
};

template <class T>
class Storage final : public StorageBase {
 public:
  T& get(std::uint32_t index) { return dense_[sparse_[index]]; }
  T& put(std::uint32_t index, T value);
  void remove(std::uint32_t index) override;

 private:
  std::vector<T> dense_;
};

struct ResourceBase {
  virtual ~ResourceBase() = default;
};
template <class T>
struct ResourceBox final : ResourceBase {
  explicit ResourceBox(T v) : value(std::move(v)) {}
  T value;
};

struct Command {
  virtual ~Command() = default;
  virtual void apply(World& world) = 0;
};

template <class C>
using Bare = std::remove_cvref_t<C>;

}  // namespace detail

// ---------------------------------------------------------------------------
// Commands: changes queued by a system and applied, in the order queued, when
// the system returns.

class Commands {
 public:
  explicit Commands(World& world) : world_(&world) {}
  ~Commands();
  Commands(const Commands&) = delete;
  Commands& operator=(const Commands&) = delete;

  // Reserves the entity's id at once (so it can be stored right away); the
  // components arrive when the commands are applied.
  template <class... Cs>
  Entity spawn(Cs&&... components);
  // Adds or replaces components. An entity dead by then is warned about and skipped.
  template <class... Cs>
  void insert(Entity entity, Cs&&... components);
  // Removes the entity with all its components. An entity that no longer
  // exists is warned about and otherwise ignored.
  void despawn(Entity entity);

  bool empty() const { return queue_.empty(); }
  void apply();

 private:
  template <class C, class... Args>
  void push(Args&&... args);

  World* world_;
  std::pmr::unsynchronized_pool_resource pool_;  // keeps its blocks between frames
  std::vector<detail::Command*> queue_;
};

// ---------------------------------------------------------------------------
// Query

template <class... Cs>
class Query {
 public:
  using Item = std::tuple<Entity, Cs&...>;

  // Narrow to entities that also have / lack component M. At most four of each.
  // On a temporary they return the query by value, so that
  // `for (auto [e, t] : world.query<T>().with<M>())` does not dangle.
  template <class M>
  Query& with() &;
  template <class M>
  Query& without() &;
  template <class M>
  Query with() && {
    return std::move(this->template with<M>());
  }
  template <class M>
  Query without() && {
    return std::move(this->template without<M>());
  }

  class Iterator;
  Iterator begin();
  std::default_sentinel_t end() { return {}; }

  std::size_t count();
  bool empty() { return begin() == end(); }
  // The only match; none when there are zero or several.
  std::optional<Item> single();
  // The entity's components, if it matches.
  std::optional<Item> get(Entity entity);

 private:
  friend class World;
  explicit Query(World& world);
  bool matches(std::uint32_t index) const;
  std::uint32_t bound() const;
  Item item(std::uint32_t index);

  World* world_;
  std::tuple<detail::Storage<detail::Bare<Cs>>*...> stores_;
  std::array<const detail::StorageBase*, 4> with_{};
  std::array<const detail::StorageBase*, 4> without_{};
  std::uint8_t with_count_ = 0;
  std::uint8_t without_count_ = 0;
};

template <class... Cs>
class Query<Cs...>::Iterator {
 public:
  using value_type = Item;
  using difference_type = std::ptrdiff_t;
  Iterator() = default;
  Item operator*() const { return query_->item(index_); }
  Iterator& operator++() {
    ++index_;
    settle();
    return *this;
  }
  void operator++(int) { ++*this; }
  friend bool operator==(const Iterator& it, std::default_sentinel_t) { return it.index_ >= it.bound_; }

 private:
  friend class Query;
  Iterator(Query* q, std::uint32_t bound) : query_(q), bound_(bound) { settle(); }
  void settle() {
    while (index_ < bound_ && !query_->matches(index_)) ++index_;
  }
  Query* query_ = nullptr;
  std::uint32_t index_ = 0;
  std::uint32_t bound_ = 0;
};

// ---------------------------------------------------------------------------
// World

class World {
 public:
  World();
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // Entities -----------------------------------------------------------------
  Entity spawn_empty();
  template <class... Cs>
  Entity spawn(Cs&&... components);
  // Adds or replaces components; `entity` must be alive.
  template <class... Cs>
  void insert(Entity entity, Cs&&... components);
  // Removes the entity and its components; false (nothing done) when it is not alive.
  bool despawn(Entity entity);
  bool is_alive(Entity entity) const;
  std::size_t entity_count() const { return live_count_; }

  // The entity's component, or null when it is dead or lacks one.
  template <class C>
  C* get(Entity entity);
  template <class C>
  bool has(Entity entity);
  template <class C>
  void remove(Entity entity);

  // Queries ------------------------------------------------------------------
  template <class... Cs>
  Query<Cs...> query() {
    return Query<Cs...>(*this);
  }

  // Resources: one value per type ----------------------------------------------
  template <class R>
  R& insert_resource(R value);  // replaces any present value
  template <class R>
  R& init_resource();  // default-constructs unless present
  template <class R>
  R& resource();  // must be present
  template <class R>
  R* get_resource();
  template <class R>
  void remove_resource();
  // Whether a resource of the type with this detail::type_index is present.
  bool has_resource_type(std::size_t type) const { return type < resources_.size() && resources_[type]; }

  // Deferred commands ----------------------------------------------------------
  Commands& commands() { return commands_; }
  void apply_commands() { commands_.apply(); }

  // For Query: ---------------------------------------------------------------
  template <class C>
  detail::Storage<C>& storage();
  std::uint32_t slot_count() const { return static_cast<std::uint32_t>(generations_.size()); }
  bool slot_alive(std::uint32_t index) const { return alive_[index] != 0; }
  Entity entity_at(std::uint32_t index) const { return {index, generations_[index]}; }

 private:
  std::vector<std::uint32_t> generations_;
  std::vector<std::uint8_t> alive_;
  std::vector<std::uint32_t> free_;
  std::size_t live_count_ = 0;
  std::vector<std::unique_ptr<detail::StorageBase>> storages_;
  std::vector<std::unique_ptr<detail::ResourceBase>> resources_;
  Commands commands_;
};

// ===========================================================================
// Bodies

namespace detail {

template <class T>
T& Storage<T>::put(std::uint32_t index, T value) {
  if (contains(index)) return dense_[sparse_[index]] = std::move(value);
  if (index >= sparse_.size()) sparse_.resize(std::size_t{index} + 1, NPOS);
  sparse_[index] = static_cast<std::uint32_t>(dense_.size());
  owners_.push_back(index);
  return dense_.emplace_back(std::move(value));
}

template <class T>
void Storage<T>::remove(std::uint32_t index) {
  if (!contains(index)) return;
  const std::uint32_t pos = sparse_[index];
  const std::uint32_t last = static_cast<std::uint32_t>(dense_.size() - 1);
  if (pos != last) {
    dense_[pos] = std::move(dense_[last]);
    owners_[pos] = owners_[last];
    sparse_[owners_[pos]] = pos;
  }
  dense_.pop_back();
  owners_.pop_back();
  sparse_[index] = NPOS;
}

template <class... Cs>
struct SpawnCommand final : Command {
  template <class... As>
  explicit SpawnCommand(Entity e, As&&... as) : entity(e), components(std::forward<As>(as)...) {}
  void apply(World& world) override;
  Entity entity;
  std::tuple<Cs...> components;
};

void warn_dead_insert(Entity entity);

template <class... Cs>
void SpawnCommand<Cs...>::apply(World& world) {
  if (!world.is_alive(entity)) return warn_dead_insert(entity);
  std::apply([&](auto&... cs) { world.insert(entity, std::move(cs)...); }, components);
}

}  // namespace detail

template <class C, class... Args>
void Commands::push(Args&&... args) {
  std::pmr::polymorphic_allocator<> alloc(&pool_);
  queue_.push_back(alloc.new_object<C>(std::forward<Args>(args)...));
}

template <class... Cs>
Entity Commands::spawn(Cs&&... components) {
  const Entity e = world_->spawn_empty();
  if constexpr (sizeof...(Cs) > 0)
    push<detail::SpawnCommand<detail::Bare<Cs>...>>(e, std::forward<Cs>(components)...);
  return e;
}

template <class... Cs>
void Commands::insert(Entity entity, Cs&&... components) {
  push<detail::SpawnCommand<detail::Bare<Cs>...>>(entity, std::forward<Cs>(components)...);
}

template <class C>
detail::Storage<C>& World::storage() {
  const std::size_t t = detail::type_index<C>();
  if (t >= storages_.size()) storages_.resize(t + 1);
  if (!storages_[t]) storages_[t] = std::make_unique<detail::Storage<C>>();
  return static_cast<detail::Storage<C>&>(*storages_[t]);
}

template <class... Cs>
Entity World::spawn(Cs&&... components) {
  const Entity e = spawn_empty();
  insert(e, std::forward<Cs>(components)...);
  return e;
}

template <class... Cs>
void World::insert(Entity entity, Cs&&... components) {
  assert(is_alive(entity));
  (storage<detail::Bare<Cs>>().put(entity.index, std::forward<Cs>(components)), ...);
}

template <class C>
C* World::get(Entity entity) {
  if (!is_alive(entity)) return nullptr;
  auto& s = storage<std::remove_const_t<C>>();
  return s.contains(entity.index) ? &s.get(entity.index) : nullptr;
}

template <class C>
bool World::has(Entity entity) {
  return get<C>(entity) != nullptr;
}

template <class C>
void World::remove(Entity entity) {
  if (is_alive(entity)) storage<C>().remove(entity.index);
}

template <class R>
R& World::insert_resource(R value) {
  const std::size_t t = detail::type_index<R>();
  if (t >= resources_.size()) resources_.resize(t + 1);
  auto box = std::make_unique<detail::ResourceBox<R>>(std::move(value));
  R& ref = box->value;
  resources_[t] = std::move(box);
  return ref;
}

template <class R>
R& World::init_resource() {
  if (R* r = get_resource<R>()) return *r;
  return insert_resource<R>(R{});
}

template <class R>
R* World::get_resource() {
  const std::size_t t = detail::type_index<R>();
  if (t >= resources_.size() || !resources_[t]) return nullptr;
  return &static_cast<detail::ResourceBox<R>&>(*resources_[t]).value;
}

template <class R>
R& World::resource() {
  R* r = get_resource<R>();
  assert(r && "resource not present");
  return *r;
}

template <class R>
void World::remove_resource() {
  const std::size_t t = detail::type_index<R>();
  if (t < resources_.size()) resources_[t].reset();
}

template <class... Cs>
Query<Cs...>::Query(World& world) : world_(&world), stores_(&world.storage<detail::Bare<Cs>>()...) {}

template <class... Cs>
template <class M>
Query<Cs...>& Query<Cs...>::with() & {
  assert(with_count_ < with_.size());
  with_[with_count_++] = &world_->storage<M>();
  return *this;
}

template <class... Cs>
template <class M>
Query<Cs...>& Query<Cs...>::without() & {
  assert(without_count_ < without_.size());
  without_[without_count_++] = &world_->storage<M>();
  return *this;
}

// Scanning stops at the smallest member set's bound; with no component and no
// `with` filter, every live slot is a candidate.
template <class... Cs>
std::uint32_t Query<Cs...>::bound() const {
  std::uint32_t b = world_->slot_count();
  std::apply([&](auto*... s) { ((b = s->slot_bound() < b ? s->slot_bound() : b), ...); }, stores_);
  for (std::uint8_t i = 0; i < with_count_; ++i) b = with_[i]->slot_bound() < b ? with_[i]->slot_bound() : b;
  return b;
}

template <class... Cs>
bool Query<Cs...>::matches(std::uint32_t index) const {
  if constexpr (sizeof...(Cs) == 0) {
    if (!world_->slot_alive(index)) return false;
  } else {
    const bool all = std::apply([&](auto*... s) { return (s->contains(index) && ...); }, stores_);
    if (!all) return false;
  }
  for (std::uint8_t i = 0; i < with_count_; ++i)
    if (!with_[i]->contains(index)) return false;
  for (std::uint8_t i = 0; i < without_count_; ++i)
    if (without_[i]->contains(index)) return false;
  return true;
}

template <class... Cs>
typename Query<Cs...>::Item Query<Cs...>::item(std::uint32_t index) {
  return std::apply([&](auto*... s) { return Item{world_->entity_at(index), s->get(index)...}; }, stores_);
}

template <class... Cs>
typename Query<Cs...>::Iterator Query<Cs...>::begin() {
  return Iterator(this, bound());
}

template <class... Cs>
std::size_t Query<Cs...>::count() {
  std::size_t n = 0;
  for (auto it = begin(); it != end(); ++it) ++n;
  return n;
}

template <class... Cs>
std::optional<typename Query<Cs...>::Item> Query<Cs...>::single() {
  auto it = begin();
  if (it == end()) return std::nullopt;
  Item first = *it;
  ++it;
  if (it != end()) return std::nullopt;
  return first;
}

template <class... Cs>
std::optional<typename Query<Cs...>::Item> Query<Cs...>::get(Entity entity) {
  if (!world_->is_alive(entity) || !matches(entity.index)) return std::nullopt;
  return item(entity.index);
}

}  // namespace engine
