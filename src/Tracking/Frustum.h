// Tests on the view frusta of two frames for the loop closing: whether two
// cameras look in nearly the same direction, and whether their truncated
// viewing pyramids share a point.
//
// Poses are the frames' outgoing transforms (Mat4d, column by column:
// element 4c + r is row r, column c), taken as the map from the frame's
// local coordinates into the common space. A camera views along its local
// -z axis; its frustum is bounded by the near and far distances along that
// axis and by the side planes e|x| <= tanX (-z), e|y| <= tanY (-z).
//
// The intersection is decided by the feasibility of a small strictly convex
// quadratic program (three unknowns, the twelve planes of both frusta as
// inequalities), solved by the dual active-set method of Goldfarb and
// Idnani (`solveQuadProg`, dense, any size).
//
// Stateless; every function may be called from any thread.
#pragma once

#include "VekBase/Vec.h"

#include <Eigen/Core>

namespace Tamv6m2p4i30t0 {

class Frustum {
public:
    using Mat4 = Vek_1_1::Mat4d<double>;

    // True when the viewing directions (the negated third columns of the
    // rotation parts) differ by strictly less than maxAngle (radians). A
    // direction of length 1e-5 or less counts as angle 0.
    static bool sameViewDirection(const Mat4& a, const Mat4& b, double maxAngle);
    // The angle between the two viewing directions (radians), as above.
    static double viewAngle(const Mat4& a, const Mat4& b);

    // True when the two frusta have a common point. False at once when a
    // near limit exceeds its far limit or tanX or tanY is below
    // DBL_EPSILON. Distances in the poses' units; e scales the lateral
    // coordinates (1 for a plain pinhole frustum).
    static bool intersect(const Mat4& a, double nearA, double farA, const Mat4& b, double nearB, double farB,
                          double tanX, double tanY, double e);
    static bool intersect(const Mat4& a, const Mat4& b, double nearLimit, double farLimit, double tanX, double tanY,
                          double e);

    // The 6 x 4 plane rows (a, b, c, d) of the local frustum, in the order
    // near, far, +y, -y, +x, -x: a local point p is inside when every row
    // gives a p + d >= 0.
    static Eigen::Matrix<double, 6, 4> localPlanes(double nearLimit, double farLimit, double tanX, double tanY,
                                                   double e);
    // The same planes carried into the common space: rows P T^-1.
    static Eigen::Matrix<double, 6, 4> planes(const Mat4& pose, double nearLimit, double farLimit, double tanX,
                                              double tanY, double e);

    // Minimises 0.5 x'Gx + g0'x subject to CE'x + ce0 = 0 and CI'x + ci0 >= 0
    // (CE is n x p, CI is n x m; G symmetric positive definite). Returns the
    // optimal objective with x the minimiser, or +infinity when the
    // constraints cannot be met. Input that does not fit (sizes, G not
    // positive definite) gives NaN and leaves x untouched. Equalities that
    // are linearly dependent end the solve with the objective reached so far.
    static double solveQuadProg(const Eigen::MatrixXd& G, const Eigen::VectorXd& g0, const Eigen::MatrixXd& CE,
                                const Eigen::VectorXd& ce0, const Eigen::MatrixXd& CI, const Eigen::VectorXd& ci0,
                                Eigen::VectorXd& x);

private:
    static bool buildIntersectionProblem(const Eigen::Matrix4d& a, double nearA, double farA, const Eigen::Matrix4d& b,
                                         double nearB, double farB, double tanX, double tanY, double e);
};

} // namespace Tamv6m2p4i30t0
