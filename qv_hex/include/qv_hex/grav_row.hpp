#pragma once
// Gravity rankings of a row of cells at once, for building a world's table:
// creating a Huge world ranks 126 million cells.

#include <span>

#include "qv_hex/hex.hpp"

namespace qv_hex {

// out[i] = GravInfo::classify(gx[i], gy) for every i < gx.size(); out must be
// at least as long. The same rankings bit for bit, eight cells side by side
// on processors with AVX2 (one cell at a time elsewhere).
void classify_row(std::span<const float> gx, float gy, std::span<GravInfo> out);

}  // namespace qv_hex
