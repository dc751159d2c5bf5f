// The player's landing point: over dry, non-polar land, between 0.15 and 0.6
// rad from the nearest town. Without towns every try misses that window, so
// the point lands over the last dry, non-polar angle tried.

#include <algorithm>
#include <cmath>

#include "qv_gen/generator.hpp"

namespace qv_gen {

void choose_landing(GenContext& gen) {
  Planet& p = gen.planet;
  float chosen = 0.0f;
  for (int attempt = 0; attempt < 200; ++attempt) {
    const float a = TWO_PI * gen.stream.unit();
    if (p.surface_at(a) < p.sea_level) continue;
    if (p.biome_at(a) == Biome::Polar) continue;
    chosen = a;
    float m = PI;
    for (const Town& t : p.towns) m = std::min(m, std::fabs(wrap(a - t.angle)));
    if (m > 0.15f && m < 0.6f) break;
  }
  p.spawn = at_radius(p.centre(), p.surface_at(chosen) + 160.0f, chosen);
}

}  // namespace qv_gen
