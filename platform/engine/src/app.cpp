#include "engine/app.hpp"

#include <algorithm>

#include "engine/time.hpp"

namespace engine {

App::App() : world_(std::make_unique<World>()) {
  world_->init_resource<AppExit>();
  world_->init_resource<RealTime>();
  world_->init_resource<VirtualTime>();
  world_->init_resource<FixedTime>();
}

App::~App() = default;
App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;

App& App::add_systems(Stage s, std::initializer_list<System> systems) {
  return add_to_stage(s, std::nullopt, systems);
}

App& App::add_to_stage(Stage s, std::optional<SetKey> set, std::initializer_list<System> systems) {
  StageSystems& st = stage(s);
  for (System sys : systems) st.entries.push_back({set, sys});
  st.dirty = true;
  return *this;
}

App& App::chain_sets(Stage s, std::initializer_list<SetKey> chain) {
  StageSystems& st = stage(s);
  for (SetKey k : chain)
    if (std::find(st.chain.begin(), st.chain.end(), k) == st.chain.end()) st.chain.push_back(k);
  st.dirty = true;
  return *this;
}

void App::run_stage(Stage s) {
  StageSystems& st = stage(s);
  if (st.dirty) {
    st.order.clear();
    for (SetKey k : st.chain)
      for (const Entry& e : st.entries)
        if (e.set == k) st.order.push_back(e.system);
    for (const Entry& e : st.entries) {
      const bool chained = e.set && std::find(st.chain.begin(), st.chain.end(), *e.set) != st.chain.end();
      if (!chained) st.order.push_back(e.system);
    }
    st.dirty = false;
  }
  for (System sys : st.order) {
    sys(*world_);
    world_->apply_commands();
  }
}

void App::update() {
  const auto now = std::chrono::steady_clock::now();
  const auto dt = last_frame_ ? std::chrono::duration_cast<nanoseconds>(now - *last_frame_) : nanoseconds{0};
  last_frame_ = now;
  update(dt);
}

void App::update(std::chrono::nanoseconds real_delta) {
  World& w = *world_;
  if (!started_) {
    started_ = true;
    run_stage(Stage::Startup);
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
