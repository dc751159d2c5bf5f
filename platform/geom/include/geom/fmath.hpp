#pragma once
// The elementary functions of every path that decides a result: the cell
// world, the generator and every fixed-step system, and the camera, whose
// view decides the cursor's world point.
//
// They are the game's own, built from IEEE basic operations, the exact
// square root and floor, and integer arithmetic, so each returns the same
// bits on Linux and Windows, under Wine, on any x86-64 processor. The C
// library's sinf, atan2f, powf and the rest differ in the last bit between
// glibc and the Windows runtimes, and a last bit decides a cell's rank or a
// shot's direction. Drawing alone may keep the C library.
//
// The float functions round a double result once: within half an ulp and a
// hair, correctly rounded but for arguments within a hair of a rounding
// boundary (fmath_error measures at most 0.500 ulp over every float for sin,
// cos and exp, and over 10^8 arguments for atan2 and pow). The double ones stay
// within 3 ulps, but pow(double), which is within a relative 2^-42 (enough
// for the tables it builds; it grows with |y ln x|). sqrt, floor, ceil, trunc
// and fmod are exact everywhere: use std's.

namespace geom {

float sin(float x);
float cos(float x);
float exp(float x);
float atan2(float y, float x);
float pow(float x, float y);
float hypot(float x, float y);

double atan(double x);
double acos(double x);
double atan2(double y, double x);
double hypot(double x, double y);
double pow(double x, double y);

}  // namespace geom
