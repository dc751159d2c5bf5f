/*
 * Every named logger writes to one shared stderr colour sink, whose lines carry a local timestamp,
 * the level and the logger name. logger() returns the registered logger of that name, or creates,
 * registers and returns one at info level.
 */
#include "engine/log.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <string>

namespace engine {

std::unique_ptr<spdlog::formatter> line_format(const std::string& pattern) {
  return std::make_unique<spdlog::pattern_formatter>(pattern, spdlog::pattern_time_type::local, "\n");
}

namespace {
spdlog::sink_ptr& shared_sink() {
  // The sink is built once, on first use; later calls return the same one.
  static spdlog::sink_ptr sink = [] {
    auto s = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
    s->set_formatter(line_format("%Y-%m-%dT%H:%M:%S.%e %^%l%$ %n: %v"));
    return s;
  }();
  return sink;
}
}  // namespace

void init_log() {
  shared_sink();
  spdlog::set_level(spdlog::level::info);
}

std::shared_ptr<spdlog::logger> logger(std::string_view target) {
  const std::string name(target);
  // Returning the registered logger keeps one instance per name across calls.
  if (auto existing = spdlog::get(name)) return existing;
  init_log();
  auto made = std::make_shared<spdlog::logger>(name, shared_sink());
  made->set_level(spdlog::level::info);
  spdlog::register_logger(made);
  return made;
}

}  // namespace engine
