#pragma once
// The application: a World, the stages of systems that run on it each frame,
// and the frame loop.
//
//   Stage       where a system runs; one frame runs them in the order listed
//   System      a free function `void f(engine::World&)`
//   AppExit     resource; setting `status` ends App::run (a window close sets 0)
//   App         plugins, resources, systems, sets; update() runs one frame
//
// One frame (App::update):
//   Startup       once, before the first frame's other stages
//   First         the framework's own: clocks are advanced, events read
//   PreUpdate     per frame, before the fixed steps (input gathering)
//   FixedUpdate   once per whole FixedTime::timestep of accumulated virtual
//                 time: zero, one or several times a frame
//   Update        per frame, game logic and immediate drawing
//   Render        the framework draws and presents the frame
//   Last          the framework's own: this frame's presses are forgotten
//
// Within a stage the systems run one at a time on the calling thread: the
// systems of the stage's chained sets set by set in chain order, then those of
// unchained sets and of no set; within each group in registration order. The
// World's deferred commands are applied after every system returns.

#include <array>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/ecs.hpp"

namespace engine {

enum class Stage : std::uint8_t { Startup, First, PreUpdate, FixedUpdate, Update, Render, Last };
inline constexpr std::size_t STAGE_COUNT = 7;

using System = void (*)(World&);

struct AppExit {
  std::optional<int> status{};
};

class App {
 public:
  // An empty world holding AppExit and the three clocks. DefaultPlugins add
  // the window, input, drawing and text.
  App();
  ~App();
  App(App&&) noexcept;
  App& operator=(App&&) noexcept;

  // Calls each plugin's build(App&), left to right.
  template <class... Ps>
  App& add_plugins(Ps&&... plugins);

  template <class R>
  App& insert_resource(R value);
  template <class R>
  App& init_resource();

  App& add_systems(Stage stage, std::initializer_list<System> systems);
  App& add_systems(Stage stage, System system) { return add_systems(stage, {system}); }
  // Adds the systems to a set, named by a value of any enum (`GameSet::Act`).
  template <class S>
    requires std::is_enum_v<S>
  App& add_systems(Stage stage, S set, std::initializer_list<System> systems);
  template <class S>
    requires std::is_enum_v<S>
  App& add_systems(Stage stage, S set, System system) { return add_systems(stage, set, {system}); }
  // Declares the stage's sets as one chain: each runs after the one before.
  // A later call appends the sets not yet chained.
  template <class S>
    requires std::is_enum_v<S>
  App& configure_sets(Stage stage, std::initializer_list<S> chain);

  World& world() { return *world_; }

  // One frame whose real time is measured (zero for the first frame).
  void update();
  // One frame that took `real_delta`: tests step the App with chosen frame times.
  void update(std::chrono::nanoseconds real_delta);
  // Frames until AppExit::status is set; returns it.
  int run();

 private:
  struct SetKey {
    std::size_t type = 0;
    std::int64_t value = 0;
    friend bool operator==(SetKey, SetKey) = default;
  };
  struct Entry {
    std::optional<SetKey> set;
    System system;
  };
  struct StageSystems {
    std::vector<SetKey> chain;
    std::vector<Entry> entries;
    std::vector<System> order;  // rebuilt only when the stage changes
    bool dirty = true;
  };

  template <class S>
  static SetKey key(S set) {
    return {detail::type_index<S>(), static_cast<std::int64_t>(std::to_underlying(set))};
  }
  App& add_to_stage(Stage stage, std::optional<SetKey> set, std::initializer_list<System> systems);
  App& chain_sets(Stage stage, std::initializer_list<SetKey> chain);
  void run_stage(Stage stage);
  StageSystems& stage(Stage s) { return stages_[static_cast<std::size_t>(s)]; }

  std::unique_ptr<World> world_;
  std::array<StageSystems, STAGE_COUNT> stages_;
  bool started_ = false;
  std::optional<std::chrono::steady_clock::time_point> last_frame_;
};

// ---------------------------------------------------------------------------

template <class... Ps>
App& App::add_plugins(Ps&&... plugins) {
  (plugins.build(*this), ...);
  return *this;
}

template <class R>
App& App::insert_resource(R value) {
  world_->insert_resource<R>(std::move(value));
  return *this;
}

template <class R>
App& App::init_resource() {
  world_->init_resource<R>();
  return *this;
}

template <class S>
  requires std::is_enum_v<S>
App& App::add_systems(Stage s, S set, std::initializer_list<System> systems) {
  return add_to_stage(s, key(set), systems);
}

template <class S>
  requires std::is_enum_v<S>
App& App::configure_sets(Stage s, std::initializer_list<S> chain) {
  for (S set : chain) chain_sets(s, {key(set)});
  return *this;
}

}  // namespace engine
