/*
 * App owns a World and, for each stage, a list of system entries with their optional set key.
 * Adding systems or chaining sets marks the stage dirty, and order() rebuilds that stage's run
 * order lazily. update() runs Startup once, on its first call, checking declared resource needs
 * before and after it. It then advances the three clocks and runs the stages in a fixed order,
 * repeating FixedUpdate once per whole timestep. Commands are applied after each system, and each
 * system's time goes into SystemTimes whenever that resource exists; run() repeats update() until
 * AppExit holds a status.
 */
#include "engine/app.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/diagnostics.hpp"
#include "engine/log.hpp"
#include "engine/time.hpp"

namespace engine {

std::string_view stage_name(Stage stage) {
  constexpr std::array<std::string_view, STAGE_COUNT> NAMES = {"Startup", "First",  "PreUpdate", "FixedUpdate",
                                                               "Update",  "Render", "Last"};
  return NAMES[static_cast<std::size_t>(stage)];
}

namespace detail {

// Takes the text after the first " = " that follows '[', up to a ';' or ']' outside any <> or ()
// nesting, and drops a leading '&'. For example, "[F = &ns::f]" gives "ns::f". Input with no " = "
// comes back unchanged.
std::string_view pretty_argument(std::string_view pretty) {
  // g++: "... [with auto F = ns::f; ...]" or "[with T = ns::T]"; clang: "[F = &ns::f]".
  const std::size_t open = pretty.find('[');
  const std::size_t eq = pretty.find(" = ", open == std::string_view::npos ? 0 : open);
  if (eq == std::string_view::npos) return pretty;
  std::string_view rest = pretty.substr(eq + 3);
  int depth = 0;
  std::size_t end = 0;
  for (; end < rest.size(); ++end) {
    const char c = rest[end];
    if (c == '<' || c == '(') ++depth;
    if (c == '>' || c == ')') --depth;
    if (depth == 0 && (c == ';' || c == ']')) break;
  }
  rest = rest.substr(0, end);
  if (!rest.empty() && rest.front() == '&') rest.remove_prefix(1);
  return rest;
}

// Writes the message to both the engine logger and stderr, then aborts; it never returns.
void resource_gone(std::string_view system, std::string_view resource) {
  const std::string message = fmt::format("system {} needs resource {}, which is gone", system, resource);
  logger("engine")->critical("{}", message);
  std::fprintf(stderr, "%s\n", message.c_str());
  std::abort();
}

}  // namespace detail

// The exit flag and the three clocks exist from construction, so update() and run() can look them
// up unconditionally.
App::App() : world_(std::make_unique<World>()) {
  world_->init_resource<AppExit>();
  world_->init_resource<RealTime>();
  world_->init_resource<VirtualTime>();
  world_->init_resource<FixedTime>();
}

App::~App() = default;
App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;

App& App::add_systems(Stage s, std::initializer_list<SystemDesc> systems) {
  return add_to_stage(s, std::nullopt, systems);
}

App& App::add_to_stage(Stage s, std::optional<SetKey> set, std::initializer_list<SystemDesc> systems) {
  StageSystems& st = stage(s);
  for (const SystemDesc& sys : systems) st.entries.push_back({set, sys});
  st.dirty = true;
  return *this;
}

// Keys already in the chain keep their first position: chaining {A, B} and then {B, C} gives A, B,
// C.
App& App::chain_sets(Stage s, std::initializer_list<SetKey> chain) {
  StageSystems& st = stage(s);
  for (SetKey k : chain)
    if (std::find(st.chain.begin(), st.chain.end(), k) == st.chain.end()) st.chain.push_back(k);
  st.dirty = true;
  return *this;
}

// Chained sets come first, in chain order and each in insertion order; every other entry follows
// in insertion order. For example, entries x(A), y(none), z(B), w(A) with chain B, A give z, x, w,
// y. The cached indices are reused until the stage is dirtied again.
const std::vector<std::size_t>& App::order(Stage s) {
  StageSystems& st = stage(s);
  if (!st.dirty) return st.order;
  st.order.clear();
  for (SetKey k : st.chain)
    for (std::size_t i = 0; i < st.entries.size(); ++i)
      if (st.entries[i].set == k) st.order.push_back(i);
  for (std::size_t i = 0; i < st.entries.size(); ++i) {
    const std::optional<SetKey>& set = st.entries[i].set;
    const bool chained = set && std::find(st.chain.begin(), st.chain.end(), *set) != st.chain.end();
    if (!chained) st.order.push_back(i);
  }
  st.dirty = false;
  return st.order;
}

void App::run_stage(Stage s) {
  using Clock = std::chrono::steady_clock;
  for (std::size_t i : order(s)) {
    const SystemDesc& sys = stage(s).entries[i].system;
    // Looked up around every system: one may insert or remove the resource.
    const bool timed = world_->get_resource<SystemTimes>() != nullptr;
    const Clock::time_point started = timed ? Clock::now() : Clock::time_point{};
    sys.run(*world_);
    world_->apply_commands();
    if (!timed) continue;
    if (auto* times = world_->get_resource<SystemTimes>()) times->add(sys.name, Clock::now() - started);
  }
}

// Consecutive entries with the same set form one group, so a set that reappears after other
// entries makes a second group. The nested optional tells "no group yet" apart from "a group of
// unset entries". Unset or unnamed sets get an empty name, and for a key named more than once the
// last name wins.
std::vector<StagePlan> App::plan() {
  std::vector<StagePlan> out;
  for (std::size_t si = 0; si < STAGE_COUNT; ++si) {
    const auto s = static_cast<Stage>(si);
    StagePlan sp{s, {}};
    std::optional<std::optional<SetKey>> current;
    for (std::size_t i : order(s)) {
      const Entry& e = stage(s).entries[i];
      if (!current || *current != e.set) {
        std::string name;
        for (const auto& [k, n] : set_names_)
          if (e.set && k == *e.set) name = n;
        sp.groups.push_back({std::move(name), {}});
        current = e.set;
      }
      sp.groups.back().systems.push_back(e.system.name);
    }
    out.push_back(std::move(sp));
  }
  return out;
}

// Stages with no systems are left out, and an empty set name prints as "-".
std::string App::plan_text() {
  std::string text;
  for (const StagePlan& sp : plan()) {
    if (sp.groups.empty()) continue;
    text += fmt::format("{}\n", stage_name(sp.stage));
    for (const PlanGroup& g : sp.groups)
      text += fmt::format("  {}: {}\n", g.set.empty() ? "-" : g.set, fmt::join(g.systems, ", "));
  }
  return text;
}

// An empty stage list means every stage. Only the first missing resource is reported, in stage
// order and then run order.
std::expected<void, std::string> App::check(std::initializer_list<Stage> stages) {
  std::vector<ResourceNeed> needs;
  for (std::size_t si = 0; si < STAGE_COUNT; ++si) {
    const auto s = static_cast<Stage>(si);
    if (stages.size() != 0 && std::find(stages.begin(), stages.end(), s) == stages.end()) continue;
    for (std::size_t i : order(s)) {
      const SystemDesc& sys = stage(s).entries[i].system;
      needs.clear();
      if (sys.needs != nullptr) sys.needs(needs);
      for (const ResourceNeed& n : needs)
        if (!world_->has_resource_type(n.type))
          return std::unexpected(
              fmt::format("system {} needs resource {}, which the app does not have", sys.name, n.name));
    }
  }
  return {};
}

void App::check_or_stop(std::initializer_list<Stage> stages) {
  const auto ok = check(stages);
  if (ok) return;
  logger("engine")->critical("{}", ok.error());
  std::fprintf(stderr, "%s\n", ok.error().c_str());
  std::abort();
}

void App::update() {
  const auto now = std::chrono::steady_clock::now();
  // The first call has no previous frame, so it passes a zero delta.
  const auto dt = last_frame_ ? std::chrono::duration_cast<nanoseconds>(now - *last_frame_) : nanoseconds{0};
  last_frame_ = now;
  update(dt);
}

void App::update(std::chrono::nanoseconds real_delta) {
  World& w = *world_;
  if (!started_) {
    started_ = true;
    check_or_stop({Stage::Startup});
    run_stage(Stage::Startup);
    // The other stages are checked only after Startup has run, so Startup systems can insert
    // resources that later stages need.
    check_or_stop({Stage::First, Stage::PreUpdate, Stage::FixedUpdate, Stage::Update, Stage::Render, Stage::Last});
  }
  w.resource<RealTime>().advance(real_delta);
  auto& virt = w.resource<VirtualTime>();
  virt.advance(real_delta);
  w.resource<FixedTime>().accumulate(virt.delta);

  run_stage(Stage::First);
  run_stage(Stage::PreUpdate);
  // Looked up each time: a system may replace the resource.
  while (w.resource<FixedTime>().expend()) run_stage(Stage::FixedUpdate);
  run_stage(Stage::Update);
  run_stage(Stage::Render);
  run_stage(Stage::Last);
}

int App::run() {
  while (!world_->resource<AppExit>().status) update();
  return *world_->resource<AppExit>().status;
}

}  // namespace engine
