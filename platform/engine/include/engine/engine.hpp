#pragma once
// The game framework: an entity-component-system App on SDL2.
//
//   ecs.hpp          Entity, World, Query, Commands
//   system.hpp       typed system parameters: Res, ResMut, OptRes, OptResMut; SystemDesc
//   app.hpp          App, Stage, AppExit: plugins, schedule, plan, frame loop
//   time.hpp         RealTime, VirtualTime, FixedTime
//   input.hpp        Keyboard, Mouse, Window
//   render.hpp       Transform, camera, images, sprites, shapes, text, read-back
//   diagnostics.hpp  Diagnostics, FrameTimeDiagnosticsPlugin ("fps"), SystemTimes
//   log.hpp          init_log, logger(target)
//   plugins.hpp      WindowPlugin, RenderPlugin, DefaultPlugins
//
// Usage. A plugin is a type with `void build(engine::App&)` that inserts its
// resources and adds its systems; a system is a free function whose
// parameters say what it uses, and it is named after itself.
//
//   enum class GameSet : std::uint8_t { Act, Projectiles, Physics, Hazards, Sim, Post };
//
//   struct SimPlugin {
//     void build(engine::App& app) const {
//       app.init_resource<Outcome>()
//           .configure_sets(engine::Stage::FixedUpdate,
//                           {GameSet::Act, GameSet::Projectiles, GameSet::Physics,
//                            GameSet::Hazards, GameSet::Sim, GameSet::Post})
//           .add_systems<step_sim, scan_conquest>(engine::Stage::FixedUpdate, GameSet::Sim)
//           .add_systems<tick_messages, restart>(engine::Stage::Update);
//     }
//   };
//
//   void restart(engine::Res<engine::Keyboard> keys, engine::Query<const GameEntity> entities,
//                engine::Commands& commands) {
//     if (!keys->pressed(SDL_SCANCODE_RETURN)) return;
//     for (auto [entity, marker] : entities)
//       commands.despawn(entity);                  // applied when restart returns
//   }
//
//   void follow(engine::Res<engine::VirtualTime> time, engine::Query<MainCamera, engine::Transform> cameras) {
//     auto camera = cameras.single();
//     if (!camera) return;                         // none, or more than one
//     auto& [entity, main, transform] = *camera;
//     float dt = time->delta_secs();
//     ...
//   }
//
//   int main() {
//     engine::init_log();
//     engine::DefaultPlugins defaults;
//     defaults.window.title = "Quorvantis";
//     engine::App app;
//     app.add_plugins(defaults)
//         .insert_resource(engine::ClearColor{engine::Color::srgb(0.01f, 0.01f, 0.03f)})
//         .add_plugins(SimPlugin{}, InputPlugin{});
//     app.run();
//   }
//
// Queries visit entities in ascending slot index: `Query<A, const B>` yields
// (Entity, A&, const B&) tuples; `.with<M>()` / `.without<M>()` filter on
// components that are not fetched. Tests drive the same App headless:
// `WindowSettings::headless`, `app.update(std::chrono::nanoseconds{...})`,
// Keyboard / Mouse / Window for input, and render_frame for the pixels;
// `engine::run_system<f>(world)` runs one system outside an App.

#include "engine/app.hpp"
#include "engine/diagnostics.hpp"
#include "engine/ecs.hpp"
#include "engine/input.hpp"
#include "engine/log.hpp"
#include "engine/math.hpp"
#include "engine/plugins.hpp"
#include "engine/render.hpp"
#include "engine/system.hpp"
#include "engine/time.hpp"
