// quorvantis [--size small|medium|large|huge] [--seed N]
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "engine/engine.hpp"
#include "os/os.hpp"
#include "qv_game/app.hpp"
#include "qv_game/cli.hpp"
#include "qv_game/monkey.hpp"
#include "qv_game/sim.hpp"

int main(int argc, char** argv) {
  // The usage line and the messages are the same bytes on every system.
  os::binary_stdio();
  const std::vector<std::string_view> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  const cli::Args args = cli::scan_args(words);
  if (args.help) {
    std::fwrite(cli::USAGE.data(), 1, cli::USAGE.size(), stdout);
    std::fflush(stdout);
    return 0;
  }

  sim::Config config{cli::find_assets(cli::assets_variable()), args.seed, args.size};
  // The generation line of the first planet must reach the log like every later one.
  engine::init_log();
  auto first = sim::Sim::create(config, config.seed);
  if (!first) {
    fmt::print(stderr, "quorvantis: {}\n", first.error());
    std::fflush(stderr);
    return 1;
  }

  engine::App game = app::build_app(std::move(config), std::move(*first));
  // Unattended runs (scripts/soak) hand the controls to the seeded monkey.
  if (const auto seed = monkey::seed_from_env()) game.add_plugins(monkey::MonkeyPlugin{*seed});
  game.run();
  return 0;
}
