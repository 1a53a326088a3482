// The rotation between two unit vectors, written into the 3 x 4 block of a
// host transform (row, column addressing) for the gravity alignment of a
// new live sequence.
#pragma once

#include "VekBase/Vec.h"

// With c = a x b, s = |c|, d = a . b: parallel vectors (s * 100000 rounds to
// 0) give the identity rotation (translation untouched) and angle 0 when
// d >= 0, else the half turn about a x e, e the axis of a's smallest
// component (y wins a tie with x, z only when strictly smaller). Otherwise
// the axis is c / s and the angle acos(d) (|d| <= s), else asin(s), or
// pi - asin(s) for d < 0. The block becomes the rotation about the axis by
// the negated angle with zero translation. Returns the angle.
double rotationFromTo(const double a[3], const double b[3], Vek_1_1::Mat4d<double>& m);
