/*
 * Estimates a target's world position from posed observations in three independent ways and offers
 * checks to judge the result. A world point X maps to camera coordinates as R * X + t, and the
 * image position uv is taken on the plane z = 1. Observations without a valid frame are skipped in
 * the computations, although the minimum counts at the entry of the estimators include them. The
 * estimators return 0 or a nonzero code and leave the position untouched when they return nonzero.
 */
#include "src/Bundler/TargetPosition.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include <Eigen/Dense>

#include "src/Base/LeastSquares.h"
#include "src/Bundler/Lsq.h"

namespace Tamv6m2p4i30t0 {

int targetLSQ(const TargetObservations& obs, Eigen::Vector3d& position)
{
    if (obs.size() < 2) return 27;
    Eigen::Matrix3d A = Eigen::Matrix3d::Zero();
    Eigen::Vector3d b = Eigen::Vector3d::Zero();
    Eigen::Vector3d pointSum = Eigen::Vector3d::Zero();
    int rays = 0, points = 0;
    for (const TargetObservation& o : obs) {
        if (!o.validFrame) continue;
        const Eigen::Vector3d d = (o.R.transpose() * Eigen::Vector3d(o.uv.x(), o.uv.y(), 1.0)).normalized();
        // M removes the component along the ray, so M * (X - centre) is the perpendicular offset
        // of X from it. Summing over the rays gives the normal equations A * X = b. A ray along z
        // has M = diag(1, 1, 0) and says nothing about depth.
        const Eigen::Matrix3d M = Eigen::Matrix3d::Identity() - d * d.transpose();
        A += M;
        b += M * o.centre();
        ++rays;
        if (o.has3D) {
            pointSum += o.fromCamera(o.point3D);
            ++points;
        }
    }
    // A single ray leaves A singular, since its depth is free, so only the measured points can
    // give a position here.
    if (rays < 2) {
        if (points == 0) return 27;
        position = pointSum / points;
        return 0;
    }
    const Eigen::Vector3d rayPoint = A.inverse() * b;
    // The two means weigh the same however many points there are: a ray point at depth 2 and a
    // point mean at depth 4 give 3.
    position = points == 0 ? rayPoint : Eigen::Vector3d(0.5 * (rayPoint + pointSum / points));
    return 0;
}

int targetRobust(const TargetObservations& obs, Eigen::Vector3d& position, RobustTargetOutliers* outliers)
{
    if (obs.size() < 10) return 27;
    std::vector<double> A, b;
    std::vector<int> rowOwner;  // observation of each row; image rows first
    auto addRow = [&](const Eigen::Vector3d& a, double rhs, int owner) {
        A.insert(A.end(), {a.x(), a.y(), a.z()});
        b.push_back(rhs);
        rowOwner.push_back(owner);
    };
    for (std::size_t i = 0; i < obs.size(); ++i) {
        const TargetObservation& o = obs[i];
        if (!o.validFrame) continue;
        const double w = o.weight;
        const double u = o.uv.x(), v = o.uv.y();
        // From u = (r0·X + t0) / (r2·X + t2), multiplying out gives the linear row (u * r2 - r0)·X
        // = t0 - u * t2; v works alike with r1.
        addRow(w * (u * o.R.row(2) - o.R.row(0)).transpose(), w * (o.t(0) - u * o.t(2)), static_cast<int>(i));
        addRow(w * (v * o.R.row(2) - o.R.row(1)).transpose(), w * (o.t(1) - v * o.t(2)), static_cast<int>(i));
    }
    // Marks where the 3-D rows begin, so a rejected row can be assigned to its kind. Ten valid
    // observations give 20 image rows, and row 20 is the first 3-D row.
    const std::size_t imageRows = b.size();
    for (std::size_t i = 0; i < obs.size(); ++i) {
        const TargetObservation& o = obs[i];
        if (!o.validFrame || !o.has3D) continue;
        const double w3 = o.weight3D * o.weight;
        const Eigen::Vector3d p = w3 * o.fromCamera(o.point3D);
        for (int k = 0; k < 3; ++k) addRow(w3 * Eigen::Vector3d::Unit(k), p(k), static_cast<int>(i));
    }

    Lsq solver;
    double x[3] = {position.x(), position.y(), position.z()};
    // The incoming position seeds x and stays as it is unless the solver reports Ok.
    if (solver.lsq(A.data(), b.data(), x, static_cast<int>(b.size()), 3, 1, 3.5, 0.0) == ResultCode::Ok)
        position = Eigen::Vector3d(x[0], x[1], x[2]);
    if (outliers) {
        for (const int row : solver.outlier()) {
            // Entries are added per rejected row, so an observation whose u and v rows are both
            // rejected appears twice in the image list.
            const int owner = rowOwner[static_cast<std::size_t>(row)];
            (static_cast<std::size_t>(row) < imageRows ? outliers->image : outliers->point3D).push_back(owner);
        }
    }
    return 0;
}

namespace {

// Residuals of a target position against its observations.
class TargetRayResiduals : public LeastSquares::Problem {
public:
    explicit TargetRayResiduals(const TargetObservations& o) : m_obs(o)
    {
        // This count must follow the same conditions as evaluate(), which fills r by a running
        // index; a mismatch would write past its end or leave entries unset.
        for (const TargetObservation& x : o) {
            if (!x.validFrame) continue;
            if (x.image) m_residuals += 2;
            if (x.has3D) m_residuals += 3;
        }
    }
    int parameters() const override { return 3; }
    int residuals() const override { return m_residuals; }

    bool evaluate(const Eigen::VectorXd& X, Eigen::VectorXd& r) const override
    {
        int k = 0;
        for (const TargetObservation& o : m_obs) {
            if (!o.validFrame) continue;
            const Eigen::Vector3d Xc = o.toCamera(X.head<3>());
            if (o.image) {
                // Zero when X projects onto uv, and free of a division by depth. For Xc = (0.2, 0,
                // 2), u = 0.1 gives 0 and u = 0.15 gives -0.1 before weighting.
                r(k++) = (Xc.x() - o.uv.x() * Xc.z()) * o.weight;
                r(k++) = (Xc.y() - o.uv.y() * Xc.z()) * o.weight;
            }
            if (o.has3D) {
                const Eigen::Vector3d d = (Xc - o.point3D) * (o.weight * o.weight3D);
                r.segment<3>(k) = d;
                k += 3;
            }
        }
        return true;
    }

private:
    const TargetObservations& m_obs;
    int m_residuals = 0;
};

LeastSquares::Options refineOptions()
{
    LeastSquares::Options o;
    o.maxEvaluations = 200;
    o.parameterTolerance = 1e-10;
    return o;
}

} // namespace

int refineTargetLM(const TargetObservations& obs, Eigen::Vector3d& position)
{
    if (obs.empty()) return 27;
    TargetRayResiduals residuals(obs);
    Eigen::VectorXd X(3);
    // The caller's position is not used as the start, so the outcome does not depend on an earlier
    // estimate.
    X << 0.0, 0.0, 0.5;
    const LeastSquares::Summary summary = LeastSquares::solve(residuals, X, refineOptions());
    if (LeastSquares::failed(summary.termination)) return 1;
    position = X.head<3>();
    return 0;
}

double targetBaseline(const TargetObservations& obs)
{
    Eigen::Vector3d lo = Eigen::Vector3d::Constant(DBL_MAX), hi = Eigen::Vector3d::Constant(-DBL_MAX);
    bool any = false;
    for (const TargetObservation& o : obs) {
        if (!o.validFrame) continue;
        lo = lo.cwiseMin(o.t);
        hi = hi.cwiseMax(o.t);
        any = true;
    }
    // Without a valid frame lo and hi still hold their extreme start values, hence the flag. One
    // valid frame gives 0.
    return any ? (hi - lo).norm() : std::numeric_limits<double>::infinity();
}

double targetDistance(const TargetObservations& obs, const Eigen::Vector3d& position)
{
    for (const TargetObservation& o : obs)
        if (o.validFrame) return o.toCamera(position).norm();
    return DBL_MAX;
}

bool targetInFront(const TargetObservations& obs, const Eigen::Vector3d& position)
{
    // The negated test also rejects a depth that is NaN. Depth 0 passes, and so does a set without
    // valid frames.
    for (const TargetObservation& o : obs)
        if (o.validFrame && !(o.toCamera(position).z() >= 0.0)) return false;
    return true;
}

} // namespace Tamv6m2p4i30t0
