// Small geometry of the in-field fit: where two 3-D lines come closest, a
// line through a plane, unit vectors and a vector as an OpenCV column. All
// are pure functions; lengths are in the unit of the coordinates passed.
#pragma once

#include "VekBase/Vec.h"

#include <opencv2/core.hpp>

#include <cmath>

namespace KyrInfield {

// The nearest integer, halves away from zero.
inline double nint(double x)
{
    return x >= 0 ? std::floor(x + 0.5) : -std::floor(0.5 - x);
}

// Result codes of closestPointsOfLines.
enum LinePair : int { LinesMeet = 0, LinesSkew = 1, LinesParallel = 2 };

// Lines p1 + t d1 and p2 + t d2 (directions of any length). LinesParallel
// when |d1 x d2| rounds to 0 at a scale of 1e8, or, when an output is asked
// for, the 2x2 system is singular (|det| < 5e-17); LinesSkew when the lines
// are farther apart than 0.5e-6 along their common normal, else LinesMeet.
// The outputs (the midpoint of the two closest points and their line
// parameters) are written only when asked for and only for codes 0 and 1.
int closestPointsOfLines(const Vek_1_1::Vec3d<double>& p1, const Vek_1_1::Vec3d<double>& d1,
                         const Vek_1_1::Vec3d<double>& p2, const Vek_1_1::Vec3d<double>& d2,
                         Vek_1_1::Vec3d<double>* mid = nullptr, double* t1 = nullptr, double* t2 = nullptr);

// The midpoint closestPointsOfLines gives, without the skew test: false
// (mid untouched) where that answers LinesParallel.
bool midpointOfLines(const Vek_1_1::Vec3d<double>& p1, const Vek_1_1::Vec3d<double>& d1,
                     const Vek_1_1::Vec3d<double>& p2, const Vek_1_1::Vec3d<double>& d2, Vek_1_1::Vec3d<double>& mid);

// A 3x1 CV_64F matrix with its own copy of v.
void vec3ToColumnMat(const Vek_1_1::Vec3d<double>& v, cv::Mat& out);

} // namespace KyrInfield

// The line origin + s direction through the plane through `point` with
// `normal` (of any length): 0 and the hit in `hit` (when given), also behind
// the origin; 2 and nothing written when |normal . direction| < 5e-9.
int intersectRayWithPlane(const Vek_1_1::Vec3d<double>& origin, const Vek_1_1::Vec3d<double>& direction,
                          const Vek_1_1::Vec3d<double>& point, const Vek_1_1::Vec3d<double>& normal,
                          Vek_1_1::Vec3d<double>* hit = nullptr);

// Scales v to unit length (true); a vector too short to scale (squared
// length below 0.001 that rounds to 0 at a scale of 1e16) becomes (1, 0, 0)
// and the answer is false.
bool normalizeVec3(Vek_1_1::Vec3d<double>& v);
