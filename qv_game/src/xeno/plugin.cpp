#include "qv_game/xeno.hpp"

namespace xeno {

void XenoPlugin::build(engine::App&) const {}

}  // namespace xeno
