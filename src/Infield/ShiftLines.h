// The lines of the x/y shift optimisation: per frame, the fitted rotation b
// against the trial shift a of the calibration (the (a, b) plane), a
// straight line b = m a + c through the frame's points, and the point of the
// plane closest to all lines (a Levenberg-Marquardt search over their
// perpendicular distances). Units: those of the shifts (metres) and the
// rotations (radians). Pure functions; callable from any thread.
#pragma once

#include "VekBase/Vec.h"

#include <vector>

namespace KyrInfield {

struct ShiftPoint {
    double a = 0.0;        // the trial shift
    double b = 0.0;        // the rotation fitted at that shift
    double distance = 0.0; // the frame's board distance
};

struct ShiftLine {
    Vek_1_1::SVec2d<double> point;     // (0, c)
    Vek_1_1::SVec2d<double> direction; // (1, m) / sqrt(1 + m^2)
    double error = 0.0;                // mean squared perpendicular distance of the frame's points
    double weight = 0.0;               // 1 / the frame's pose RMS
    double distance = 0.0;             // distance of the frame's first point
};

// The least-squares line b = m a + c through the points (the minimum-norm
// solution, by Jacobi SVD, when they do not fix it, e.g. a single point).
// Throws std::invalid_argument without points and for a pose RMS that is not
// positive and finite (its weight 1 / poseRMS would not be).
ShiftLine fitShiftLine(const std::vector<ShiftPoint>& points, double poseRMS);

// The perpendicular distance of x from the line.
double lineDistance(const ShiftLine& line, const Vek_1_1::SVec2d<double>& x);

// The lines whose distance from x is strictly below the mean plus twice the
// (population) standard deviation of all lines' distances from x, in order;
// all of them when the distances do not spread (the calibration core's line
// distance filter, linesKeptByDistance).
std::vector<ShiftLine> filterPointsByLineDistance(const std::vector<ShiftLine>& lines, const Vek_1_1::SVec2d<double>& x);

// Solver settings of the centre search: forward differences with the
// library's default step, at most this many evaluations, relative
// tolerances sqrt(machine epsilon), gradient tolerance 0, factor 100.
constexpr int kCentreSearchMaxEvaluations = 400;

// The point that minimises the sum of squared distances from the lines,
// searched from `start`; `start` itself for fewer than two lines. Throws
// std::runtime_error when the search fails (a sum of squares that is not
// finite): its point would be no centre.
Vek_1_1::SVec2d<double> findLinesCentre(const std::vector<ShiftLine>& lines, const Vek_1_1::SVec2d<double>& start);

} // namespace KyrInfield
