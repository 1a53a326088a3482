/*
 * Scores a run's trajectory and point cloud against the simulated truth. Estimated and true poses
 * are first paired by time, and the trajectory figures and alignments are computed from those
 * pairs. The cloud functions ask the scene for its distance at each point, set aside points
 * further off than the stray distance, and summarise the rest. Figures without data stay empty, so
 * that a caller can tell them from a perfect 0.
 */
#include "sim/scoring/RunScore.h"

#include <Eigen/SVD>

#include <algorithm>
#include <cmath>
#include <limits>

namespace sim {

// Sums the straight steps between neighbours, so the poses must be in time order. Fewer than two
// poses give 0.
double pathLength(const std::vector<StampedPose>& poses)
{
    double length = 0.0;
    for (std::size_t i = 1; i < poses.size(); ++i) length += (poses[i].position - poses[i - 1].position).norm();
    return length;
}

// Compares the displacement from first to last pose, not the end points, so the alignment's
// translation cancels and only scale and rotation are applied. An estimate that moved 10 mm where
// the truth moved 8 mm the same way gives 2 mm. The two first poses must belong together in time,
// as must the two last.
double loopError(const StampedPose& estimateFirst, const StampedPose& estimateLast, const StampedPose& trueFirst,
                 const StampedPose& trueLast, const Similarity& alignment)
{
    const Eigen::Vector3d estimated =
        alignment.scale * alignment.rotation * (estimateLast.position - estimateFirst.position);
    return (estimated - (trueLast.position - trueFirst.position)).norm();
}

// Takes the rotation from the orientations and only the translation from the positions. It
// therefore works for a straight path, and even for a single pair, where positions alone would
// leave the rotation open. The scale is not estimated.
Similarity alignPoses(const std::vector<StampedPose>& estimate, const std::vector<StampedPose>& truth,
                      const std::vector<std::pair<std::size_t, std::size_t>>& pairs)
{
    Similarity s;
    if (pairs.empty()) return s;
    Eigen::Matrix3d sum = Eigen::Matrix3d::Zero();
    Eigen::Vector3d centreEstimate = Eigen::Vector3d::Zero(), centreTruth = Eigen::Vector3d::Zero();
    for (const auto& [e, t] : pairs) {
        // The turn that carries this estimated orientation onto the true one; with perfect
        // tracking it is the same for each pair.
        sum += truth[t].orientation.toRotationMatrix() * estimate[e].orientation.toRotationMatrix().transpose();
        centreEstimate += estimate[e].position;
        centreTruth += truth[t].position;
    }
    const double n = static_cast<double>(pairs.size());
    // The rotation nearest to the sum of the relative rotations.
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(sum, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Matrix3d u = svd.matrixU();
    // A determinant of -1 would be a mirror image. Eigen sorts the singular values in decreasing
    // order, so flipping the last column changes the least significant direction.
    if ((u * svd.matrixV().transpose()).determinant() < 0.0) u.col(2) *= -1.0;
    s.rotation = u * svd.matrixV().transpose();
    // Needs the finished rotation: it makes the centroid of the estimate land on that of the
    // truth.
    s.translation = centreTruth / n - s.rotation * (centreEstimate / n);
    return s;
}

namespace {

// Compares points one metre along each camera's z axis instead of the camera centres, so errors in
// orientation count as well: 1 degree alone shifts such a point by about 17 mm.
ErrorStats aheadError(const std::vector<StampedPose>& estimate, const std::vector<StampedPose>& truth,
                      const std::vector<std::pair<std::size_t, std::size_t>>& pairs, const Similarity& alignment)
{
    const Eigen::Vector3d ahead = Eigen::Vector3d::UnitZ();
    std::vector<double> errors;
    errors.reserve(pairs.size());
    for (const auto& [e, t] : pairs) {
        const Eigen::Vector3d placed = alignment.apply(estimate[e].orientation * ahead + estimate[e].position);
        errors.push_back((placed - (truth[t].orientation * ahead + truth[t].position)).norm());
    }
    return ErrorStats::of(std::move(errors));
}

} // namespace

TrajectoryFigures scoreTrajectory(const std::vector<RunFrame>& frames, const std::vector<StampedPose>& truth,
                                  double maxTimeDifference)
{
    TrajectoryFigures f;
    f.trueFrames = truth.size();
    f.frames = frames.size();
    f.pathLength = pathLength(truth);
    std::vector<StampedPose> posed;
    for (const RunFrame& frame : frames) {
        if (frame.keyFrame) ++f.keyFrames;
        if (frame.poseValid) posed.push_back(frame.pose);
    }
    // The first index of a pair points into posed, which has no invalid frames, and not into
    // frames.
    const auto pairs = associateByTime(posed, truth, maxTimeDifference);
    f.posedFrames = pairs.size();
    // Divides by the true frames, so a frame that was never delivered counts as lost: 90 pairs out
    // of 100 true poses give 0.9.
    f.trackedFraction = truth.empty() ? 0.0 : static_cast<double>(pairs.size()) / static_cast<double>(truth.size());
    // The counts above remain valid; the errors and alignments stay unset.
    if (pairs.size() < 3) return f;
    const TrajectoryScore ate = absoluteTrajectoryError(posed, truth, true, maxTimeDifference);
    f.ate = ate.error;
    f.alignment = ate.alignment;
    f.poseAlignment = alignPoses(posed, truth, pairs);
    f.aheadError = aheadError(posed, truth, pairs, *f.poseAlignment);
    // An RMS of 0.004 m over a path of 2 m gives 0.2.
    if (f.pathLength > 0.0) f.atePercent = 100.0 * ate.error.rmse / f.pathLength;
    // The outer pairs serve as start and end of the loop, which relies on the pairs being in time
    // order.
    const auto& [firstEstimate, firstTruth] = pairs.front();
    const auto& [lastEstimate, lastTruth] = pairs.back();
    f.loopError = loopError(posed[firstEstimate], posed[lastEstimate], truth[firstTruth], truth[lastTruth], ate.alignment);
    // With one pair the alignment maps the first paired pose exactly onto its true pose, so later
    // drift shows in full.
    f.firstPoseAnchor = alignPoses(posed, truth, {pairs.front()});
    return f;
}

// Nearest-rank quantile, so the result is one of the values and not an interpolation. For 10
// values and 0.95 the rank is ceil(9.5) = 10, index 9; the median of 4 values is the second
// smallest. The list is taken by value because nth_element reorders it.
std::optional<double> quantile(std::vector<double> values, double share)
{
    if (values.empty()) return std::nullopt;
    const double clamped = std::clamp(share, 0.0, 1.0);
    const auto rank = static_cast<std::size_t>(std::ceil(clamped * static_cast<double>(values.size())));
    const std::size_t at = rank == 0 ? 0 : rank - 1;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
    return values[at];
}

namespace {

cv::Vec3d toCv(const Eigen::Vector3d& p) { return {p.x(), p.y(), p.z()}; }

// The sums of the least-squares gain from the scene's colour to the points'.
struct GainSums {
    double product = 0.0, truthSquared = 0.0;
};

// Adds three errors for a point, one per channel, or none where the scene gives no colour. The
// scene's colour is in B, G, R order and is scaled by 255, while the point's is R, G, B, hence the
// index 2 - c.
void addColourErrors(const std::optional<cv::Vec3f>& bgr, const cv::Vec3b& rgb, std::vector<double>& errors,
                     GainSums* gain = nullptr)
{
    if (!bgr) return;
    for (int c = 0; c < 3; ++c) {
        const double truth = 255.0 * static_cast<double>((*bgr)[2 - c]);
        errors.push_back(std::abs(truth - rgb[c]));
        if (gain) {
            gain->product += truth * rgb[c];
            gain->truthSquared += truth * truth;
        }
    }
}

// Compares squared distances and takes a single root at the end. An empty list gives infinity;
// scoreCloud calls it only when there are centres.
double nearestDistance(const std::vector<Eigen::Vector3d>& centres, const Eigen::Vector3d& p)
{
    double best = std::numeric_limits<double>::infinity();
    for (const Eigen::Vector3d& c : centres) best = std::min(best, (c - p).squaredNorm());
    return std::sqrt(best);
}

// The direction away from the nearest surface at p (central differences of
// the distance, steps of `h` metres); zero where it is not defined.
Eigen::Vector3d awayFromSurface(const Scene& scene, const Eigen::Vector3d& p, double h)
{
    Eigen::Vector3d g;
    for (int a = 0; a < 3; ++a) {
        Eigen::Vector3d step = Eigen::Vector3d::Zero();
        step[a] = h;
        // Not divided by 2h, as only the direction is kept.
        g[a] = scene.distance(toCv(p + step)) - scene.distance(toCv(p - step));
    }
    const double n = g.norm();
    return n > 1e-12 ? Eigen::Vector3d(g / n) : Eigen::Vector3d::Zero();
}

} // namespace

CloudFigures scoreCloud(const Scene& scene, const std::vector<Eigen::Vector3d>& points, const std::vector<cv::Vec3b>& rgb,
                        double strayDistance, const ColourCameras& cameras)
{
    CloudFigures f;
    f.points = points.size();
    // A colour list of another length cannot be matched to the points, so colour is then not
    // scored at all.
    const bool coloured = !rgb.empty() && rgb.size() == points.size();
    const bool seen = coloured && !cameras.centres.empty() && cameras.pixelAngle > 0.0;
    std::vector<double> distances, colourErrors, seenErrors;
    GainSums gain;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const cv::Vec3d world = toCv(points[i]);
        const double d = scene.distance(world);
        // Written as a negation so that a NaN distance counts as a stray.
        if (!(d <= strayDistance)) {
            ++f.strays;
            continue;
        }
        distances.push_back(d);
        if (!coloured) continue;
        addColourErrors(scene.colourAt(world, strayDistance), rgb[i], colourErrors, &gain);
        if (seen)
            addColourErrors(scene.colourAt(world, strayDistance, cameras.pixelAngle * nearestDistance(cameras.centres, points[i])),
                            rgb[i], seenErrors);
    }
    if (!distances.empty()) {
        // Copies the distances, so it must run before they are moved into the statistics.
        f.p95 = quantile(distances, 0.95);
        f.distance = ErrorStats::of(std::move(distances));
    }
    if (!colourErrors.empty()) f.colour = ErrorStats::of(std::move(colourErrors));
    // Least-squares factor from true to measured colour: points at half the true brightness give
    // 0.5. An all-black truth leaves nothing to divide by.
    if (gain.truthSquared > 0.0) f.colourGain = gain.product / gain.truthSquared;
    if (!seenErrors.empty()) f.seenColour = ErrorStats::of(std::move(seenErrors));
    return f;
}

// Strays are left out without being counted, so the result describes only the points within the
// limit.
std::optional<ErrorStats> surfaceDistances(const Scene& scene, const std::vector<Eigen::Vector3d>& points,
                                           double strayDistance)
{
    std::vector<double> distances;
    for (const Eigen::Vector3d& p : points)
        if (const double d = scene.distance(toCv(p)); d <= strayDistance) distances.push_back(d);
    if (distances.empty()) return std::nullopt;
    return ErrorStats::of(std::move(distances));
}

// Finds a rigid motion that lowers the points' distances to the surfaces; the scale is never
// changed. Distances and directions are measured afresh in each round, as a point's nearest
// surface can change when the cloud moves.
Similarity fitToSurfaces(const Scene& scene, const std::vector<Eigen::Vector3d>& points, double strayDistance,
                         std::size_t samples, int iterations)
{
    Similarity fit;
    // Rounded down, so somewhat more points than asked for may be used: 10000 points and 3000
    // samples give a stride of 3 and 3334 points.
    const std::size_t stride = std::max<std::size_t>(1, points.size() / std::max<std::size_t>(1, samples));
    for (int iteration = 0; iteration < iterations; ++iteration) {
        // Gauss-Newton on the signed distances along the surface normals,
        // the motion as a small turn w and shift t about the points' centroid.
        Eigen::Matrix<double, 6, 6> normal = Eigen::Matrix<double, 6, 6>::Zero();
        Eigen::Matrix<double, 6, 1> right = Eigen::Matrix<double, 6, 1>::Zero();
        std::size_t used = 0;
        for (std::size_t i = 0; i < points.size(); i += stride) {
            const Eigen::Vector3d p = fit.apply(points[i]);
            const double d = scene.distance(toCv(p));
            // A point practically on the surface has no dependable direction away from it, and
            // almost no error to correct.
            if (!(d <= strayDistance) || d < 1e-9) continue;
            // A step of at most half the distance keeps both probes on the point's side of the
            // surface; across it the distance would rise again and spoil the difference.
            const Eigen::Vector3d n = awayFromSurface(scene, p, std::min(0.5 * d, 1e-4));
            if (n.isZero()) continue;
            Eigen::Matrix<double, 6, 1> j;
            // A small turn w moves p by w x p, which changes the distance by w . (p x n); a shift
            // changes it by t . n.
            j << p.cross(n), n;
            normal += j * j.transpose();
            right -= j * d;
            ++used;
        }
        // Six unknowns need at least six equations. The result is then the default Similarity,
        // even if earlier rounds had moved the fit.
        if (used < 6) return Similarity{};
        const Eigen::Matrix<double, 6, 1> step = normal.ldlt().solve(right);
        // A degenerate system ends the search, but the motion found so far is kept.
        if (!step.allFinite()) break;
        const Eigen::Vector3d w = step.head<3>();
        const Eigen::Matrix3d turn =
            w.norm() > 0.0 ? Eigen::AngleAxisd(w.norm(), w.normalized()).toRotationMatrix() : Eigen::Matrix3d::Identity();
        // The step applies after the current motion, so the old translation has to be turned as
        // well before the shift is added.
        fit.rotation = turn * fit.rotation;
        fit.translation = turn * fit.translation + step.tail<3>();
        if (w.norm() < 1e-9 && step.tail<3>().norm() < 1e-9) break;
    }
    return fit;
}

} // namespace sim
