#include "qv_game/body.hpp"

namespace body {

void BodyPlugin::build(engine::App&) const {}

}  // namespace body
