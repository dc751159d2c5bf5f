// The monospace font on Windows, which has no fontconfig: the DejaVu Sans
// Mono the game ships in fonts/ beside its executable, so text looks as on
// Linux; else Consolas, present on every Windows since Vista.
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "graphics.hpp"
#include "os/os.hpp"

namespace engine::detail {

namespace {
// SDL_ttf opens files by UTF-8 names.
std::string utf8(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}
}  // namespace

std::optional<std::string> find_monospace_font() {
  std::error_code ec;
  const std::filesystem::path bundled = os::executable_dir() / "fonts" / "DejaVuSansMono.ttf";
  if (std::filesystem::is_regular_file(bundled, ec)) return utf8(bundled);
  if (const wchar_t* windows = ::_wgetenv(L"WINDIR")) {
    const std::filesystem::path consolas = std::filesystem::path(windows) / "Fonts" / "consola.ttf";
    if (std::filesystem::is_regular_file(consolas, ec)) return utf8(consolas);
  }
  return std::nullopt;
}

}  // namespace engine::detail
