#pragma once
// The game framework: an entity-component-system App on SDL2.
//
//   ecs.hpp          Entity, World, Query, Commands
//   app.hpp          App, Stage, System, AppExit: plugins, schedule, frame loop
//   time.hpp         RealTime, VirtualTime, FixedTime
//   input.hpp        Keyboard, Mouse, Window
//   render.hpp       Transform, camera, images, sprites, shapes, text, read-back
//   diagnostics.hpp  Diagnostics, FrameTimeDiagnosticsPlugin ("fps")
//   log.hpp          init_log, logger(target)
//   plugins.hpp      WindowPlugin, RenderPlugin, DefaultPlugins
//
// Usage. A plugin is a type with `void build(engine::App&)` that inserts its
// resources and adds its systems; a system is a free function taking the World.
//
//   enum class GameSet : std::uint8_t { Act, Projectiles, Physics, Hazards, Sim, Post };
//
//   struct SimPlugin {
//     void build(engine::App& app) const {
//       app.init_resource<Outcome>()
//           .configure_sets(engine::Stage::FixedUpdate,
//                           {GameSet::Act, GameSet::Projectiles, GameSet::Physics,
//                            GameSet::Hazards, GameSet::Sim, GameSet::Post})
//           .add_systems(engine::Stage::FixedUpdate, GameSet::Sim, {step_sim, scan_conquest})
//           .add_systems(engine::Stage::Update, {tick_messages, restart});
//     }
//   };
//
//   void restart(engine::World& world) {
//     if (!world.resource<engine::Keyboard>().pressed(SDL_SCANCODE_RETURN)) return;
//     for (auto [entity] : world.query<>().with<GameEntity>())
//       world.commands().despawn(entity);          // applied when restart returns
//   }
//
//   void follow(engine::World& world) {
//     auto camera = world.query<MainCamera, engine::Transform>().single();
//     if (!camera) return;                         // none, or more than one
//     auto& [entity, main, transform] = *camera;
//     float dt = world.resource<engine::VirtualTime>().delta_secs();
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
// Queries visit entities in ascending slot index: `query<A, const B>()` yields
// (Entity, A&, const B&) tuples; `.with<M>()` / `.without<M>()` filter on
// components that are not fetched. Tests drive the same App headless:
// `WindowSettings::headless`, `app.update(std::chrono::nanoseconds{...})`,
// Keyboard / Mouse / Window for input, and render_frame for the pixels.

#include "engine/app.hpp"
#include "engine/diagnostics.hpp"
#include "engine/ecs.hpp"
#include "engine/input.hpp"
#include "engine/log.hpp"
#include "engine/math.hpp"
#include "engine/plugins.hpp"
#include "engine/render.hpp"
#include "engine/time.hpp"
