// Towns and their turret sites.
//
// Not built yet: a planet has no towns, and the placement stream is left
// untouched for the steps after this one.

#include "qv_gen/generator.hpp"

namespace qv_gen {

void place_towns(GenContext&) {}

}  // namespace qv_gen
