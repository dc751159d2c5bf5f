/*
 * Runs a headless game on a Large planet with seed 7, driven by the monkey plugin seeded 7, for
 * 14,401 frames, and prints a line of figures every 600 frames: resident memory, the chunk cache's
 * live and spare chunks, image and entity counts, the monkey's wheel, the main camera's scale and
 * the planet number. It asserts nothing, so growth across a long run shows only in the printed
 * rows.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include <fstream>
#include "game.hpp"
#include "qv_game/monkey.hpp"
#include "qv_game/render.hpp"
// Reads the status file word by word until the VmRSS key, then returns the number after it in kB;
// returns 0 when the file or the key is absent.
long rss_kb() {
  std::ifstream f("/proc/self/status");
  std::string k; long v = 0;
  while (f >> k) { if (k == "VmRSS:") { f >> v; return v; } }
  return 0;
}
TEST(Scratch, SoakInProcess) {
  sim::Config config;
  config.assets = QV_SOURCE_ASSETS;
  config.seed = 7;
  config.size = qv_gen::PlanetSize::Large;
  engine::App app = app::build_app(config, play::make_sim(config), app::AppOptions{.headless = true});
  app.add_plugins(monkey::MonkeyPlugin{7});
  auto& w = app.world();
  for (int f = 0; f <= 60 * 60 * 4; ++f) {
    app.update(game_test::FRAME);
    // f / 60 is printed as seconds, so a row comes every ten of them, from 0 to 240.
    if (f % 600 == 0) {
      auto& cache = w.resource<render::ChunkCache>();
      auto cam = w.query<const engine::OrthographicProjection>().with<camera::MainCamera>().single();
      std::printf("%4d s rss %ld kB chunks %zu spare %zu images %zu entities %zu wheel %.0f scale %.2f planet %u\n", f / 60, rss_kb(), cache.chunks.size(), cache.spare.size(),
                  w.resource<engine::Images>().size(), w.entity_count(), w.resource<monkey::Monkey>().wheel, std::get<1>(*cam).scale, w.resource<sim::Sim>().planet_number);
      std::fflush(stdout);
    }
  }
}
