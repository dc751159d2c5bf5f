#include "qv_game/units.hpp"

namespace units {

void UnitsPlugin::build(engine::App&) const {}

}  // namespace units
