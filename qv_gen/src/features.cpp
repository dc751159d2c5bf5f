// Vegetation, native nests and the cavern.
//
// Not built yet: no trees, no nests and no cavern; the placement stream is
// left untouched for the landing point.

#include "qv_gen/generator.hpp"

namespace qv_gen {

void grow_vegetation(GenContext&) {}

void place_nests(GenContext&) {}

}  // namespace qv_gen
