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

// Whether every cell of the box [x0, x1] x [y0, y1] ranks its neighbours
// alike for gravity toward the point (cx, cy): classify gives one result
// for every vector (cx - x, cy - y) from the box. The result changes only at
// fixed directions (where two scores, or a score and a limit, or the gap of
// two scores and the tie limit meet), so this holds when the box's
// directions span none of them with a margin far wider than the scores'
// roundings. False for a point inside or near the box.
bool one_ranking(double x0, double x1, double y0, double y1, double cx, double cy);

}  // namespace qv_hex
