#pragma once
// Bounds on what the crust rules read of a cell deep below the ground, found
// without its angle's arctangent or its temperature's power.
//
// The fill's exact path takes the angle with geom::atan2, the ground there from
// the profile, and the temperature with geom::pow; three of the dearest steps of
// a crust cell. Yet the rules read only a few things of the result: the
// biome, whether the depth and its fraction of the crust pass their limits,
// and the temperature's integer part and its side of the cave fluids'
// limits. Those rarely change within a few ulps of the angle, so here the
// angle comes from a cheap double-precision arctangent with a margin wider
// than geom::atan2's error, and the same float operations as ground_at and the
// depth and fraction rules run on both ends of the margin (each of them is
// monotone in its arguments, so the exact value lies in between; the
// profile's interpolation strays from its line by a few roundings, which
// the bounds allow for). The temperature is bounded likewise from a
// table-driven power. A cell whose values the rules read could differ
// across its bounds is left unsettled, and the caller works it out exactly.
//
// Assumes geom::atan2 and geom::pow on floats are within 2 ulps of the true
// value (they are within half an ulp and a hair).

#include "qv_gen/fill.hpp"

namespace qv_gen::detail {

// The crust rules' numbers that the bounds keep to; the fill's exact rules
// read the same ones.
inline constexpr float CRYSTAL_FRACTION = 0.4f;  // below this share of the crust crystal forms anywhere
inline constexpr float BASALT_FRACTION = 0.55f;  // below this the strata may be basalt
inline constexpr float MANTLE_HEAT = 1300.0f;    // the ground's temperature at the mantle
inline constexpr float HEAT_POWER = 1.3f;        // how it rises with the depth fraction
inline constexpr float LAVA_HEAT = 1280.0f;      // caves hotter than this may hold lava
// The ground's temperature at the surface.
constexpr float surface_heat(Biome b) { return b == Biome::Polar ? 245.0f : 290.0f; }

// The bounds of a row of cells.
inline constexpr int BOUNDS_ROW = 64;
struct CrustBounds {
  // Whether the bounds settle cell k; the rest below only where they do.
  bool ok[BOUNDS_ROW];
  Biome b[BOUNDS_ROW];
  // Lower bounds. The depth fraction f is above 0.4 and above 0.55 exactly
  // when the exact one is; the temperature t has the exact one's integer
  // part and lies on the same side of 1280.
  float d[BOUNDS_ROW], f[BOUNDS_ROW], t[BOUNDS_ROW];
};

// For the cells k < n (at most BOUNDS_ROW) of a row at (px[k], py) from the
// planet centre, z[k] from it, on the fill's profile. Cells at depth
// fractions below 2^-10 are never settled. No branch depends on a cell, so
// the cells' long chains of latency overlap.
void crust_bounds(const FillInputs& in, const float* px, float py, const float* z, int n, CrustBounds& out);

// Whether processors with AVX2 take their wider path (tests compare both).
inline bool wide_bounds = true;

// x^1.3f for x in [2^-10, 1], within a relative 1e-9 of the true power.
double power_13(float x);

// atan2(y, x) within 1e-12 of the true value; NaN for (0, 0).
double arctan2(double y, double x);

}  // namespace qv_gen::detail
