#pragma once
// The information-level log. Each module logs through a logger named after
// it ("quorvantis::sim"); every logger writes to standard error through one
// shared sink, as "LEVEL target: message", at information level and above.

#include <spdlog/spdlog.h>

#include <memory>
#include <string>
#include <string_view>

namespace engine {

// Makes the sink and the level ready; safe to call any number of times and
// before any App exists.
void init_log();
// The logger named `target`, created on first use.
std::shared_ptr<spdlog::logger> logger(std::string_view target);

// A formatter of spdlog's `pattern` whose lines end in "\n" on every system
// (spdlog's own default is "\r\n" on Windows), for the log's sink and for
// any sink that catches its lines.
std::unique_ptr<spdlog::formatter> line_format(const std::string& pattern);

}  // namespace engine
