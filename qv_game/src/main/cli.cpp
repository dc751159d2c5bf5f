/*
 * Command-line and asset-location helpers. scan_args picks out help, --size and --seed from the
 * words after the program name, skipping any other word and ignoring values that do not parse.
 * find_assets checks for materials.ron first in the environment variable's directory, then in
 * ./assets relative to the working directory, and otherwise uses the fallback.
 */
#include "qv_game/cli.hpp"

#include <array>
#include <cstdlib>
#include <system_error>

#include "os/os.hpp"

namespace cli {

std::optional<std::uint64_t> parse_seed(std::string_view text) {
  // One leading plus is allowed; "+" on its own is then empty and rejected.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Rejects any value where value * 10 + digit would overflow: 18446744073709551615 parses, but
    // ...616 fails.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<qv_gen::PlanetSize> parse_size(std::string_view text) {
  std::string lower(text);
  // Lowercasing is ASCII-only, so "Huge" and "HUGE" both match.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  using qv_gen::PlanetSize;
  constexpr std::array<std::pair<std::string_view, PlanetSize>, 4> WORDS{{
      {"small", PlanetSize::Small},
      {"medium", PlanetSize::Medium},
      {"large", PlanetSize::Large},
      {"huge", PlanetSize::Huge},
  }};
  for (const auto& [word, size] : WORDS)
    if (lower == word) return size;
  return std::nullopt;
}

Args scan_args(std::span<const std::string_view> words) {
  Args args;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    // Help ends the scan at once, and any later words are ignored.
    if (word == "-h" || word == "--help") {
      args.help = true;
      return args;
    }
    const bool size = word == "--size";
    if (!size && word != "--seed") continue;
    // A flag as the last word has no value and ends the scan.
    if (i + 1 == words.size()) break;
    // The value is consumed even when it fails to parse. In "--seed --size large", "--size" is
    // taken as the seed value and rejected, and "large" is then skipped.
    const std::string_view value = words[++i];
    if (size) {
      if (auto s = parse_size(value)) args.size = *s;
    } else if (auto n = parse_seed(value)) {
      args.seed = *n;
    }
  }
  return args;
}

namespace {
// Any entry counts, even a link to nothing: a wrong one then fails loudly as
// a read error instead of silently falling through to another directory.
bool holds_materials(const std::filesystem::path& dir) {
  std::error_code ec;
  // Errors are reported through ec instead of thrown, and they count as absent.
  return std::filesystem::exists(std::filesystem::symlink_status(dir / "materials.ron", ec));
}
}  // namespace

std::filesystem::path installed_assets() { return os::executable_dir() / "assets"; }

std::filesystem::path find_assets(const std::optional<std::string>& variable, const std::filesystem::path& fallback) {
  if (variable && holds_materials(*variable)) return std::filesystem::path(*variable);
  if (holds_materials("assets")) return "assets";
  return fallback;
}

std::optional<std::string> assets_variable() {
  const char* value = std::getenv(std::string(ASSETS_VARIABLE).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace cli
