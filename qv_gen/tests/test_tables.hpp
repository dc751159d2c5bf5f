#pragma once
// Material tables for the generator's tests.
//
// gen_table(): the engine's twenty materials plus the generator's own, from a
// small text with a few properties the fill must respect: Ice has a base
// temperature of 250 K, Basalt one of 400 K (not Ice, so the fill ignores
// it), and Oil is a Liquid with a lifetime.
//
// shipped_table(): the game's own assets/materials.ron and reactions.ron when
// they are present in the source tree, else gen_table().

#include <memory>

#include "qv_matter/material_table.hpp"

namespace qv_gen::test {

std::shared_ptr<const qv_matter::MaterialTable> gen_table();
std::shared_ptr<const qv_matter::MaterialTable> shipped_table();

// A copy of `table` whose name lookup lacks the given names.
std::shared_ptr<const qv_matter::MaterialTable> without_names(const qv_matter::MaterialTable& table,
                                                              std::initializer_list<const char*> names);

}  // namespace qv_gen::test
