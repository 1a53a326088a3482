/*
 * Compares camera poses by viewing direction and by whether their view volumes overlap. Each
 * volume is six half-spaces, built in camera coordinates and carried through the pose into the
 * common frame. For the overlap test the twelve half-spaces of two volumes become the inequality
 * constraints of a small quadratic program, and the volumes overlap when the solver finds a point
 * that meets them all.
 */
#include "src/Tracking/Frustum.h"

#include <Eigen/LU>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace Tamv6m2p4i30t0 {

namespace {

constexpr double kShortDirection = 1e-5;

Eigen::Vector3d viewDirection(const Frustum::Mat4& pose) { return {-pose[8], -pose[9], -pose[10]}; }

Eigen::Matrix4d toEigen(const Frustum::Mat4& pose)
{
    Eigen::Matrix4d m;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) m(r, c) = pose(r, c);
    return m;
}

// A row acts on camera coordinates, which are the inverse pose times common coordinates, so
// multiplying the row by that inverse lets it take common coordinates directly. The pose must be
// invertible.
Eigen::Matrix<double, 6, 4> carried(const Eigen::Matrix<double, 6, 4>& local, const Eigen::Matrix4d& pose)
{
    return local * pose.inverse();
}

} // namespace

double Frustum::viewAngle(const Mat4& a, const Mat4& b)
{
    const Eigen::Vector3d da = viewDirection(a);
    const Eigen::Vector3d db = viewDirection(b);
    const double la = da.norm();
    const double lb = db.norm();
    // A direction too short to normalise gives angle 0, which sameViewDirection accepts for any
    // positive limit.
    if (la <= kShortDirection || lb <= kShortDirection) return 0.0;
    // Rounding can push the cosine slightly past 1, where acos would return NaN.
    return std::acos(std::clamp(da.dot(db) / (la * lb), -1.0, 1.0));
}

bool Frustum::sameViewDirection(const Mat4& a, const Mat4& b, double maxAngle) { return viewAngle(a, b) < maxAngle; }

Eigen::Matrix<double, 6, 4> Frustum::localPlanes(double nearLimit, double farLimit, double tanX, double tanY, double e)
{
    Eigen::Matrix<double, 6, 4> p;
    // A point is inside when normal times point plus offset is at least 0 in each row. The view
    // runs along negative z: with nearLimit 1, z = -2 gives 2 - 1 = 1 and passes, while z = -0.5
    // gives -0.5 and fails.
    p << 0, 0, -1, -nearLimit, //
        0, 0, 1, farLimit,     //
        0, -e, -tanY, 0,       //
        0, e, -tanY, 0,        //
        -e, 0, -tanX, 0,       //
        e, 0, -tanX, 0;
    return p;
}

Eigen::Matrix<double, 6, 4> Frustum::planes(const Mat4& pose, double nearLimit, double farLimit, double tanX,
                                            double tanY, double e)
{
    return carried(localPlanes(nearLimit, farLimit, tanX, tanY, e), toEigen(pose));
}

bool Frustum::intersect(const Mat4& a, double nearA, double farA, const Mat4& b, double nearB, double farB,
                        double tanX, double tanY, double e)
{
    return buildIntersectionProblem(toEigen(a), nearA, farA, toEigen(b), nearB, farB, tanX, tanY, e);
}

bool Frustum::intersect(const Mat4& a, const Mat4& b, double nearLimit, double farLimit, double tanX, double tanY,
                        double e)
{
    return intersect(a, nearLimit, farLimit, b, nearLimit, farLimit, tanX, tanY, e);
}

bool Frustum::buildIntersectionProblem(const Eigen::Matrix4d& a, double nearA, double farA, const Eigen::Matrix4d& b,
                                       double nearB, double farB, double tanX, double tanY, double e)
{
    // Written as negations so that NaN limits or tangents are refused too.
    if (!(nearA <= farA) || !(nearB <= farB) || !(tanX >= DBL_EPSILON) || !(tanY >= DBL_EPSILON)) return false;
    Eigen::Matrix<double, 12, 4> rows;
    rows.topRows<6>() = carried(localPlanes(nearA, farA, tanX, tanY, e), a);
    rows.bottomRows<6>() = carried(localPlanes(nearB, farB, tanX, tanY, e), b);
    // The identity makes the objective strictly convex, so a minimum exists whenever the
    // constraints can be met; only that existence matters, not where the minimum lies.
    const Eigen::MatrixXd G = Eigen::Matrix3d::Identity();
    const Eigen::VectorXd g0 = Eigen::Vector3d::Ones();
    const Eigen::MatrixXd CE(3, 0);
    const Eigen::VectorXd ce0(0);
    // The solver expects one constraint per column, hence the transpose to 3 x 12.
    const Eigen::MatrixXd CI = rows.leftCols<3>().transpose();
    const Eigen::VectorXd ci0 = rows.col(3);
    Eigen::VectorXd x = Eigen::Vector3d::Zero();
    const double cost = solveQuadProg(G, g0, CE, ce0, CI, ci0, x);
    return !std::isnan(cost) && cost != std::numeric_limits<double>::infinity();
}

} // namespace Tamv6m2p4i30t0
