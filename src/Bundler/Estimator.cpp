/*
 * Fits a homography between two sets of matching image points and reports it with shift, rotation,
 * scale and error figures. The overload on two frames gathers the first frame's features and hands
 * them to the overload on a feature list, which pairs them by target and calls the overload on
 * plain points, where the fit is solved. The fit runs from the second image to the first and is
 * inverted before it is stored, so the stored transform maps first to second. Points are taken
 * relative to a centre, which belongs to the transform and must travel with it.
 */
#include "src/Bundler/Estimator.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include <Eigen/Dense>

#include "src/Bundler/Lsq.h"
#include "src/DataStructures/Feature.h"

namespace Tamv6m2p4i30t0 {

namespace {

constexpr double HomographyCutoff = 3.5;
constexpr int MinimalPairs = 5;
constexpr int Unknowns = 8;

// Pair i owns equation rows 2i (x) and 2i + 1 (y), so pair 3 owns rows 6 and 7. One rejected row
// is enough to make the whole pair an outlier.
bool isOutlierPair(const std::vector<int>& outlierRows, std::size_t pair)
{
    for (const int row : outlierRows)
        if (row == static_cast<int>(2 * pair) || row == static_cast<int>(2 * pair + 1)) return true;
    return false;
}

// Expects the fitted matrix before its inversion, so the figures describe the map from second to
// first: a second image twice as large gives scale 0.5. For a rotation by a, H(0, 1) is -sin a,
// and the negated atan2 returns a. The scale is the mean of the two singular values of the linear
// part.
void summarise(const Eigen::Matrix3d& H, MotionEstimate& result)
{
    result.shift = std::hypot(H(0, 2), H(1, 2));
    result.rotation = -std::atan2(H(0, 1), H(0, 0));
    result.motionSize = (H - Eigen::Matrix3d::Identity()).norm();
    const Eigen::Vector2d sv = Eigen::JacobiSVD<Eigen::Matrix2d>(H.topLeftCorner<2, 2>()).singularValues();
    result.scale = 0.5 * (sv(0) + sv(1));
}

} // namespace

int Estimator::motion(const std::vector<Point>& first, const std::vector<Point>& second,
                      const std::vector<double>& weights, const Point& centre, MotionEstimate& result) const
{
    result.reset();
    const std::size_t n = first.size();
    // Five pairs give ten rows for eight unknowns, so the fit is overdetermined from the start.
    if (second.size() != n || n < MinimalPairs) return 27;
    if (!weights.empty() && weights.size() != n) return 27;

    const std::size_t rows = 2 * n;
    std::vector<double> A(rows * Unknowns, 0.0);
    std::vector<double> b(rows, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const double w = weights.empty() ? 1.0 : weights[i];
        const double u = first[i].x - centre.x, v = first[i].y - centre.y;
        const double x = second[i].x - centre.x, y = second[i].y - centre.y;
        double* r0 = &A[2 * i * Unknowns];
        double* r1 = r0 + Unknowns;
        // Each row is u * (h6 x + h7 y + 1) = h0 x + h1 y + h2 with the unknowns moved to one
        // side, and likewise for v. The ninth element is thereby fixed at 1. The weight scales
        // both sides, so it changes a row's influence and not its solution.
        r0[0] = w * x; r0[1] = w * y; r0[2] = w; r0[6] = -w * x * u; r0[7] = -w * y * u;
        r1[3] = w * x; r1[4] = w * y; r1[5] = w; r1[6] = -w * x * v; r1[7] = -w * y * v;
        b[2 * i] = w * u;
        b[2 * i + 1] = w * v;
    }

    Lsq solver;
    if (solver.lsq(A.data(), b.data(), result.transform, static_cast<int>(rows), Unknowns, 1, HomographyCutoff, 0.0) !=
        ResultCode::Ok)
        return 27;
    const Eigen::Matrix3d H = Eigen::Map<const Eigen::Matrix<double, 3, 3, Eigen::RowMajor>>(result.transform);
    // Rejected rows count against the fit: 5 pairs with 3 outlier rows leave 7 of 10, fewer than
    // the 8 unknowns. The negated comparison also turns away a determinant that is NaN.
    if (static_cast<int>(rows) - solver.outliers() < Unknowns || !(std::abs(H.determinant()) >= DBL_EPSILON))
        return 27;

    result.pairs = static_cast<std::int32_t>(n);
    result.outliers = solver.outliers();
    summarise(H, result);
    Eigen::Matrix3d T = H.inverse();
    // A homography is defined up to a factor; dividing by the last element restores the form in
    // which it is 1.
    T /= T(2, 2);
    Eigen::Map<Eigen::Matrix<double, 3, 3, Eigen::RowMajor>>(result.transform) = T;
    result.centre = centre;

    double sum = 0.0, inlierSum = 0.0;
    std::size_t inliers = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Point p = result.apply(first[i]);
        const double e = std::hypot(p.x - second[i].x, p.y - second[i].y);
        sum += e;
        if (!isOutlierPair(solver.outlier(), i)) {
            inlierSum += e;
            ++inliers;
        }
    }
    result.accuracy = sum / static_cast<double>(n);
    // Reachable after an accepted fit: 8 pairs that each lose one row still leave 8 rows, yet no
    // pair is wholly kept.
    result.inlierAccuracy = inliers ? inlierSum / static_cast<double>(inliers) : 10000.0;
    return 0;
}

int Estimator::motion(const SequenceData* seq, const FeatureList& features, const FramePtr& frame,
                      MotionEstimate& result) const
{
    // An early exit on the raw list; the pairs left after the filtering are counted again in the
    // overload on points.
    if (!seq || !frame || features.size() < static_cast<std::size_t>(MinimalPairs)) return 27;
    std::vector<Point> first, second;
    std::vector<double> weights;
    std::vector<Feature*> seen;
    for (const FeaturePtr& f : features) {
        if (!hasFlag(f->flags(), FeatureFlag::Valid)) continue;
        const TargetPtr target(seq->target(f->target()));
        Feature* g = target ? seq->featureOf(frame, target) : nullptr;
        if (!g || !hasFlag(g->flags(), FeatureFlag::Valid)) continue;
        weights.push_back(featureWeight(f.get()));
        first.push_back(f->position());
        second.push_back(g->position());
        // Stays parallel to first and second, so index i below leads back to the frame's feature.
        seen.push_back(g);
    }
    const Point centre = seq->camera() ? seq->camera()->principalpoint() : Point{0.0, 0.0};
    if (const int r = motion(first, second, weights, centre, result); r != 0) return r;
    if (m_markOutlier) {
        for (std::size_t i = 0; i < first.size(); ++i) {
            const Point p = result.apply(first[i]);
            // The threshold is relative to the mean error over all pairs, outliers included: with
            // a mean of 2 pixels, features more than 7 pixels off lose the flag. Just the feature
            // in the frame is changed, not its partner in the list.
            if (std::hypot(p.x - second[i].x, p.y - second[i].y) > HomographyCutoff * result.accuracy)
                seen[i]->flags(seen[i]->flags() & ~FeatureFlag::Valid);
        }
    }
    return 0;
}

int Estimator::motion(const SequenceData* seq, const FramePtr& first, const FramePtr& second,
                      MotionEstimate& result) const
{
    result.reset();
    if (!seq || !first || !second) return 27;
    const FeatureList features =
        seq->features().featuresOf(first, [](Feature* f) { return hasFlag(f->flags(), FeatureFlag::Valid); });
    const int r = motion(seq, features, second, result);
    if (r == 0) result.timeSpan = static_cast<double>(second->timestamp() - first->timestamp());
    return r;
}

Estimator::Point Estimator::motion(const double* t, const Point& p)
{
    if (!t) return p;
    const double cx = t[9], cy = t[10];
    const double dx = p.x - cx, dy = p.y - cy;
    const double s = t[6] * dx + t[7] * dy + t[8];
    if (s == 0.0 || !std::isfinite(s)) return {DBL_MAX, DBL_MAX};
    // The centre is taken off before and added back after the division. With an identity transform
    // except t[6] = 0.001, and centre (100, 0), the point (200, 0) has dx = 100 and s = 1.1 and
    // lands at x = 100 / 1.1 + 100, about 190.9.
    return {(t[0] * dx + t[1] * dy + t[2]) / s + cx, (t[3] * dx + t[4] * dy + t[5]) / s + cy};
}

} // namespace Tamv6m2p4i30t0
