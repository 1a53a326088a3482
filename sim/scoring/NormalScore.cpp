/*
 * Measures the angle between each normal near a surface and the scene's own normal there, then
 * reduces the list of angles to a median, a 95th percentile and two shares. Strays drop out first
 * and unusable normals second, so the shares are of scored points alone.
 */
#include "sim/scoring/NormalScore.h"

#include "sim/scoring/RunScore.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sim {

std::optional<NormalFigures> scoreNormals(const Scene& scene, const std::vector<Eigen::Vector3d>& points,
                                          const std::vector<Eigen::Vector3d>& normals, double strayDistance)
{
    if (normals.empty() || normals.size() != points.size()) return std::nullopt;
    NormalFigures f;
    std::vector<double> angles;
    angles.reserve(points.size());
    std::size_t beyond30 = 0, flipped = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const cv::Vec3d world(points[i].x(), points[i].y(), points[i].z());
        // Negated so that a NaN distance is skipped too.
        if (!(scene.distance(world) <= strayDistance)) continue;
        const double length = normals[i].norm();
        if (!(length > 0.0) || !std::isfinite(length)) {
            ++f.missing;
            continue;
        }
        const cv::Vec3d truth = scene.normalAt(world);
        // Rounding can push the ratio just past 1, where acos would give NaN.
        const double cosine = std::clamp(normals[i].dot(Eigen::Vector3d(truth[0], truth[1], truth[2])) / length, -1.0, 1.0);
        const double degrees = std::acos(cosine) * 180.0 / std::numbers::pi;
        angles.push_back(degrees);
        beyond30 += degrees > 30.0;
        flipped += cosine < 0.0;
    }
    if (angles.empty()) return std::nullopt;
    f.scored = angles.size();
    const double n = static_cast<double>(f.scored);
    f.beyond30Share = static_cast<double>(beyond30) / n;
    f.flippedShare = static_cast<double>(flipped) / n;
    // This call copies the angles; the next one moves them away, so it must come last.
    f.p95Degrees = *quantile(angles, 0.95);
    f.medianDegrees = *quantile(std::move(angles), 0.5);
    return f;
}

} // namespace sim
