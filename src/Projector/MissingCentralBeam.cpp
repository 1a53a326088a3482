/*
 * Finds holes in a slightly rotated square grid of points. Each pair of neighbours at a grid
 * spacing predicts a point on the far side; predictions that fall inside the grid where no point
 * lies are clustered, and the cluster means are appended to the input. The result is 0 for no
 * hole, 2 for exactly one and 1 for several; the points are appended in the last case too.
 */
#include "src/Projector/MissingCentralBeam.h"

#include <algorithm>
#include <cmath>

#include "src/Reconstruction/PlanarPointIndex.h"

namespace Kyr::Projector {

namespace {

constexpr double kPi = 3.14159;

double radians(double deg) { return deg * kPi / 180.0; }

// A near-zero vector gives 0, which along() takes as aligned. The clamp keeps rounding from
// pushing the cosine outside the range of acos.
double angleDeg(cv::Point2f a, cv::Point2f b)
{
    const double la = std::hypot(static_cast<double>(a.x), static_cast<double>(a.y));
    const double lb = std::hypot(static_cast<double>(b.x), static_cast<double>(b.y));
    if (la < 1e-5 || lb < 1e-5)
        return 0.0;
    const double c = std::clamp((static_cast<double>(a.x) * b.x + static_cast<double>(a.y) * b.y) / (la * lb), -1.0, 1.0);
    return std::acos(c) * 180.0 / kPi;
}

// Both senses of an axis count, hence the second test near 180 degrees.
bool along(cv::Point2f d, cv::Point2f axis)
{
    const double a = angleDeg(d, axis);
    return a < 7.0 || a > 173.0;
}

struct Cluster {
    cv::Point2f mean;
    std::vector<cv::Point2f> members;
};

} // namespace

int directionClass(cv::Point2f d, cv::Point2f a1, cv::Point2f a2)
{
    if (along(d, a1))
        return 1;
    if (along(d, a2))
        return 2;
    return 0;
}

int tryFillMissingCentralBeam(std::vector<cv::Point2f>& positions)
{
    if (positions.empty())
        return 0;
    // The grid axes are turned by 6 degrees, and the diagonals lie 45 degrees from them: -51 is -6
    // - 45, and 39 is 45 - 6.
    const cv::Point2f ax1(1.0f, static_cast<float>(-std::tan(radians(6.0)))),
        ax2(static_cast<float>(std::tan(radians(6.0))), 1.0f);
    const cv::Point2f dg1(1.0f, static_cast<float>(-std::tan(radians(51.0)))),
        dg2(1.0f, static_cast<float>(std::tan(radians(39.0))));
    float minX = positions[0].x, maxX = minX, minY = positions[0].y, maxY = minY;
    for (const cv::Point2f& p : positions) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // Index and n describe the input points, so new points are appended only after the loop.
    const Kyr::Tools::PlanarPointIndex index(positions);
    std::vector<Cluster> clusters;
    std::vector<int> hits;
    std::vector<float> d2;
    const std::size_t n = positions.size();
    for (std::size_t i = 0; i < n; ++i) {
        const cv::Point2f p = positions[i];
        index.radiusSearch(p, 1600.0f, 10, hits, d2);
        for (std::size_t h = 0; h < hits.size(); ++h) {
            if (d2[h] < 400.0f)
                continue;
            const cv::Point2f d = positions[static_cast<std::size_t>(hits[h])] - p;
            const double L = std::hypot(static_cast<double>(d.x), static_cast<double>(d.y));
            // Accepts lengths between 21 and 29 along an axis, or 28 and 42 along a diagonal,
            // where 35 is about 25 times the square root of 2.
            const bool axial = std::abs(L - 25.0) < 4.0 && directionClass(d, ax1, ax2) != 0;
            const bool diagonal = std::abs(L - 35.0) < 7.0 && directionClass(d, dg1, dg2) != 0;
            if (!axial && !diagonal)
                continue;
            // The neighbour mirrored through p: p (100, 100) with a neighbour at (125, 97.4)
            // predicts (75, 102.6).
            const cv::Point2f c = p - d;
            // Without this margin the outer points would predict a further ring around the grid.
            if (c.x < minX + 5 || c.x > maxX - 5 || c.y < minY + 5 || c.y > maxY - 5)
                continue;
            if (index.count(c, 100.0f) > 0)
                continue;
            // Several pairs predict the same hole with small differences; those within 7 of a
            // cluster's mean join it and shift that mean, so one hole yields one point.
            auto near = std::find_if(clusters.begin(), clusters.end(), [c](const Cluster& k) {
                return std::hypot(static_cast<double>(k.mean.x - c.x), static_cast<double>(k.mean.y - c.y)) < 7.0;
            });
            if (near == clusters.end()) {
                clusters.push_back({c, {c}});
                continue;
            }
            near->members.push_back(c);
            cv::Point2f sum(0.0f, 0.0f);
            for (const cv::Point2f& m : near->members)
                sum += m;
            near->mean = sum * (1.0f / static_cast<float>(near->members.size()));
        }
    }
    for (const Cluster& k : clusters)
        positions.push_back(k.mean);
    if (clusters.size() == 1)
        return 2;
    return clusters.empty() ? 0 : 1;
}

} // namespace Kyr::Projector
