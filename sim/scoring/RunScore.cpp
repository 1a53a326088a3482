#include "sim/scoring/RunScore.h"

#include <Eigen/SVD>

#include <algorithm>
#include <cmath>

namespace sim {

double pathLength(const std::vector<StampedPose>& poses)
{
    double length = 0.0;
    for (std::size_t i = 1; i < poses.size(); ++i) length += (poses[i].position - poses[i - 1].position).norm();
    return length;
}

double loopError(const StampedPose& estimateFirst, const StampedPose& estimateLast, const StampedPose& trueFirst,
                 const StampedPose& trueLast, const Similarity& alignment)
{
    const Eigen::Vector3d estimated =
        alignment.scale * alignment.rotation * (estimateLast.position - estimateFirst.position);
    return (estimated - (trueLast.position - trueFirst.position)).norm();
}

Similarity alignPoses(const std::vector<StampedPose>& estimate, const std::vector<StampedPose>& truth,
                      const std::vector<std::pair<std::size_t, std::size_t>>& pairs)
{
    Similarity s;
    if (pairs.empty()) return s;
    Eigen::Matrix3d sum = Eigen::Matrix3d::Zero();
    Eigen::Vector3d centreEstimate = Eigen::Vector3d::Zero(), centreTruth = Eigen::Vector3d::Zero();
    for (const auto& [e, t] : pairs) {
        sum += truth[t].orientation.toRotationMatrix() * estimate[e].orientation.toRotationMatrix().transpose();
        centreEstimate += estimate[e].position;
        centreTruth += truth[t].position;
    }
    const double n = static_cast<double>(pairs.size());
    // The rotation nearest to the sum of the relative rotations.
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(sum, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Matrix3d u = svd.matrixU();
    if ((u * svd.matrixV().transpose()).determinant() < 0.0) u.col(2) *= -1.0;
    s.rotation = u * svd.matrixV().transpose();
    s.translation = centreTruth / n - s.rotation * (centreEstimate / n);
    return s;
}

namespace {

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
    const auto pairs = associateByTime(posed, truth, maxTimeDifference);
    f.posedFrames = pairs.size();
    f.trackedFraction = truth.empty() ? 0.0 : static_cast<double>(pairs.size()) / static_cast<double>(truth.size());
    if (pairs.size() < 3) return f;
    const TrajectoryScore ate = absoluteTrajectoryError(posed, truth, true, maxTimeDifference);
    f.ate = ate.error;
    f.alignment = ate.alignment;
    f.poseAlignment = alignPoses(posed, truth, pairs);
    f.aheadError = aheadError(posed, truth, pairs, *f.poseAlignment);
    if (f.pathLength > 0.0) f.atePercent = 100.0 * ate.error.rmse / f.pathLength;
    const auto& [firstEstimate, firstTruth] = pairs.front();
    const auto& [lastEstimate, lastTruth] = pairs.back();
    f.loopError = loopError(posed[firstEstimate], posed[lastEstimate], truth[firstTruth], truth[lastTruth], ate.alignment);
    return f;
}

std::optional<double> quantile(std::vector<double> values, double share)
{
    if (values.empty()) return std::nullopt;
    const double clamped = std::clamp(share, 0.0, 1.0);
    const auto rank = static_cast<std::size_t>(std::ceil(clamped * static_cast<double>(values.size())));
    const std::size_t at = rank == 0 ? 0 : rank - 1;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
    return values[at];
}

CloudFigures scoreCloud(const Scene& scene, const std::vector<Eigen::Vector3d>& points, const std::vector<cv::Vec3b>& rgb,
                        double strayDistance)
{
    CloudFigures f;
    f.points = points.size();
    const bool coloured = !rgb.empty() && rgb.size() == points.size();
    std::vector<double> distances, colourErrors;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const cv::Vec3d world(points[i].x(), points[i].y(), points[i].z());
        const double d = scene.distance(world);
        if (!(d <= strayDistance)) {
            ++f.strays;
            continue;
        }
        distances.push_back(d);
        if (!coloured) continue;
        if (const auto bgr = scene.colourAt(world, strayDistance))
            for (int c = 0; c < 3; ++c)
                colourErrors.push_back(std::abs(255.0 * static_cast<double>((*bgr)[2 - c]) - rgb[i][c]));
    }
    if (!distances.empty()) {
        f.p95 = quantile(distances, 0.95);
        f.distance = ErrorStats::of(std::move(distances));
    }
    if (!colourErrors.empty()) f.colour = ErrorStats::of(std::move(colourErrors));
    return f;
}

} // namespace sim
