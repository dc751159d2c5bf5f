#pragma once
// The command line and the asset directory, as main reads them at start-up.
//
//   quorvantis [--size small|medium|large|huge] [--seed N]
//
// Nothing here fails: unknown words and bad values are ignored, and the asset
// lookup always ends on the "assets" folder beside the executable.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qv_game/sim.hpp"
#include "qv_gen/planet.hpp"

namespace cli {

// Written to standard output for -h / --help; 55 bytes with the line feed.
inline constexpr std::string_view USAGE = "quorvantis [--size small|medium|large|huge] [--seed N]\n";

inline constexpr std::string_view ASSETS_VARIABLE = "QUORVANTIS_ASSETS";

struct Args {
  bool help = false;  // -h or --help came first: print USAGE and stop
  std::uint64_t seed = sim::DEFAULT_SEED;
  qv_gen::PlanetSize size = qv_gen::PlanetSize::Medium;
};

// Scans the words after the program's name, left to right. "--size" and
// "--seed" consume the next word whatever it is; a later valid value wins;
// options are matched exactly and case-sensitively; the scan stops at the
// first -h / --help.
Args scan_args(std::span<const std::string_view> words);

// An unsigned 64-bit decimal: optional "+", then digits only, at most 2^64 - 1.
std::optional<std::uint64_t> parse_seed(std::string_view text);
// "small", "medium", "large" or "huge", ASCII letters in any case.
std::optional<qv_gen::PlanetSize> parse_size(std::string_view text);

// The "assets" folder beside the executable: where an installed game keeps
// its data files, and where the build puts a copy of the source tree's. (A
// path fixed at build time would not exist on a player's machine.)
std::filesystem::path installed_assets();

// The first of `variable` (if set), "assets" and `fallback` whose
// "materials.ron" exists (of any kind); `fallback` is taken untested. The
// chosen path is returned as given, not made absolute.
std::filesystem::path find_assets(const std::optional<std::string>& variable,
                                  const std::filesystem::path& fallback = installed_assets());

// The value of QUORVANTIS_ASSETS, if set.
std::optional<std::string> assets_variable();

}  // namespace cli
