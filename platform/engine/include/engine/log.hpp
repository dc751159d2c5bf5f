#pragma once
// The information-level log. Each module logs through a logger named after
// it ("quorvantis::sim"); every logger writes to standard error through one
// shared sink, as "LEVEL target: message", at information level and above.

#include <spdlog/spdlog.h>

#include <memory>
#include <string_view>

namespace engine {

// Makes the sink and the level ready; safe to call any number of times and
// before any App exists.
void init_log();
// The logger named `target`, created on first use.
std::shared_ptr<spdlog::logger> logger(std::string_view target);

}  // namespace engine
