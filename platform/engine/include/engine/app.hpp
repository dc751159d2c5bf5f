#pragma once
// The application: a World, the stages of systems that run on it each frame,
// and the frame loop.
//
//   Stage       where a system runs; one frame runs them in the order listed
//   SystemDesc  a named system (system.hpp): a function with typed parameters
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
// World's deferred commands are applied after every system returns. While the
// World holds a SystemTimes (diagnostics.hpp), each system's wall time is
// added to it; without one no clock is read.
//
// The first update checks that every resource a registered system requires
// exists (start-up systems before the Startup stage, the rest after it); a
// missing one stops the process with the system's name.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/ecs.hpp"
#include "engine/system.hpp"

namespace engine {

enum class Stage : std::uint8_t { Startup, First, PreUpdate, FixedUpdate, Update, Render, Last };
inline constexpr std::size_t STAGE_COUNT = 7;

// "Startup", "First", "PreUpdate", "FixedUpdate", "Update", "Render", "Last".
std::string_view stage_name(Stage stage);

// What one stage will run, in run order: each chained set in chain order,
// then the rest in registration order, consecutive systems of one set (or of
// none: an empty set name) grouped.
struct PlanGroup {
  std::string set;
  std::vector<std::string> systems;
  friend bool operator==(const PlanGroup&, const PlanGroup&) = default;
};
struct StagePlan {
  Stage stage{};
  std::vector<PlanGroup> groups;
};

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

  // Adds systems to a stage, in no set, or in a set named by a value of any
  // enum (`GameSet::Act`). Within a stage and set they run in the order added.
  App& add_systems(Stage stage, std::initializer_list<SystemDesc> systems);
  template <class S>
  requires std::is_enum_v<S> App& add_systems(Stage stage, S set, std::initializer_list<SystemDesc> systems);
  // The same for functions named at compile time: add_systems<step_sim, scan_conquest>(stage, set).
  template <auto... Fs>
  App& add_systems(Stage stage) {
    return add_systems(stage, {system<Fs>()...});
  }
  template <auto... Fs, class S>
  requires std::is_enum_v<S> App& add_systems(Stage stage, S set) {
    return add_systems(stage, set, {system<Fs>()...});
  }
  // Declares the stage's sets as one chain: each runs after the one before.
  // A later call appends the sets not yet chained.
  template <class S>
  requires std::is_enum_v<S> App& configure_sets(Stage stage, std::initializer_list<S> chain);

  World& world() { return *world_; }

  // Every stage's systems in run order, stages in frame order.
  std::vector<StagePlan> plan();
  // The plan as text: one line per stage, then "  Set: a, b" per group.
  std::string plan_text();
  // The first resource some registered system requires but the World lacks,
  // as "system {} needs resource {}, which the app does not have", for the
  // stages given (every stage when empty).
  std::expected<void, std::string> check(std::initializer_list<Stage> stages = {});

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
    SystemDesc system;
  };
  struct StageSystems {
    std::vector<SetKey> chain;
    std::vector<Entry> entries;
    std::vector<std::size_t> order;  // entry indices, rebuilt only when the stage changes
    bool dirty = true;
  };

  template <class S>
  SetKey key(S set);
  App& add_to_stage(Stage stage, std::optional<SetKey> set, std::initializer_list<SystemDesc> systems);
  App& chain_sets(Stage stage, std::initializer_list<SetKey> chain);
  const std::vector<std::size_t>& order(Stage stage);
  void run_stage(Stage stage);
  void check_or_stop(std::initializer_list<Stage> stages);
  StageSystems& stage(Stage s) { return stages_[static_cast<std::size_t>(s)]; }

  std::unique_ptr<World> world_;
  std::array<StageSystems, STAGE_COUNT> stages_;
  std::vector<std::pair<SetKey, std::string>> set_names_;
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

namespace detail {
// A set's name: its `name(set)` where the enum's namespace has one, else the
// enum's type and value.
template <class S>
std::string set_name(S set) {
  if constexpr (requires { std::string(name(set)); }) return std::string(name(set));
  else return std::string(type_name<S>()) + "(" + std::to_string(std::to_underlying(set)) + ")";
}
}  // namespace detail

template <class S>
App::SetKey App::key(S set) {
  const SetKey k{detail::type_index<S>(), static_cast<std::int64_t>(std::to_underlying(set))};
  for (const auto& [known, name] : set_names_)
    if (known == k) return k;
  set_names_.emplace_back(k, detail::set_name(set));
  return k;
}

template <class S>
requires std::is_enum_v<S> App& App::add_systems(Stage s, S set, std::initializer_list<SystemDesc> systems) {
  return add_to_stage(s, key(set), systems);
}

template <class S>
requires std::is_enum_v<S> App& App::configure_sets(Stage s, std::initializer_list<S> chain) {
  for (S set : chain) chain_sets(s, {key(set)});
  return *this;
}

}  // namespace engine
