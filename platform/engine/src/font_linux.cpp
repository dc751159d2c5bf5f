// The system's monospace font, as fontconfig resolves "monospace".
#include <fontconfig/fontconfig.h>

#include "graphics.hpp"

namespace engine::detail {

std::optional<std::string> find_monospace_font() {
  // Each call loads its own configuration and frees it before returning; none is returned if it
  // cannot be loaded.
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return std::nullopt;
  std::optional<std::string> path;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("monospace"));
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
    FcChar8* file = nullptr;
    // The path is copied into a std::string before the match is destroyed, because the file string
    // is read out of the match.
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
      path = reinterpret_cast<const char*>(file);
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  return path;
}

}  // namespace engine::detail
