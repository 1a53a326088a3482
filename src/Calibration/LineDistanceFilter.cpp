/*
 * Measures how far a common point lies from each line and drops the lines that lie unusually far
 * away. Distances, statistics and the keep decision are separate steps joined by
 * filterLinesByPointDistance, and they match up by index alone.
 */
#include "src/Calibration/LineDistanceFilter.h"

#include <algorithm>
#include <cmath>

std::vector<double> lineDistances(const std::vector<ShiftLineRecord>& lines, const cv::Vec2d& commonPoint)
{
    std::vector<double> distances;
    distances.reserve(lines.size());
    for (const ShiftLineRecord& line : lines) {
        const cv::Vec2d v = line.point - commonPoint;
        // Subtracting the part of v along the line leaves the perpendicular part. For v = (3, 4)
        // and direction (1, 0) that is (0, 4), a distance of 4. The sign of the direction does not
        // matter, but its length must be 1.
        const cv::Vec2d off = v - v.dot(line.direction) * line.direction;
        distances.push_back(std::sqrt(off.dot(off)));
    }
    return distances;
}

namespace {

struct DistanceStatistics {
    double mean = 0.0;
    double sigma = 0.0; // population form
};

// Two passes: the spread of nearly equal distances does not vanish in
// rounding, as Σd²/n − mean² does.
DistanceStatistics statistics(const std::vector<double>& distances)
{
    DistanceStatistics s;
    if (distances.empty()) return s;
    const double n = static_cast<double>(distances.size());
    for (const double d : distances) s.mean += d;
    s.mean /= n;
    double squares = 0.0;
    for (const double d : distances) squares += (d - s.mean) * (d - s.mean);
    s.sigma = std::sqrt(squares / n);
    return s;
}

} // namespace

double lineDistanceThreshold(const std::vector<double>& distances)
{
    const DistanceStatistics s = statistics(distances);
    return s.mean + 2.0 * s.sigma;
}

std::vector<bool> linesKeptByDistance(const std::vector<double>& distances)
{
    // An empty input has sigma 0 and gets an empty result. The floor of 1e-12 keeps the limit
    // above zero when the mean is 0.
    const DistanceStatistics s = statistics(distances);
    // No spread beyond rounding (one line, equal distances, a perfect fit):
    // no line stands out, and every line is kept.
    if (s.sigma <= kNegligibleSpread * std::max(s.mean, 1e-12)) return std::vector<bool>(distances.size(), true);
    // Nine distances of 1 and one of 11 give mean 2, sigma 3 and threshold 8, so the last line
    // goes.
    const double threshold = s.mean + 2.0 * s.sigma;
    std::vector<bool> kept;
    kept.reserve(distances.size());
    for (const double d : distances) kept.push_back(d < threshold);
    return kept;
}

std::vector<ShiftLineRecord> filterLinesByPointDistance(const std::vector<ShiftLineRecord>& lines,
                                                        const cv::Vec2d& commonPoint)
{
    const std::vector<bool> keep = linesKeptByDistance(lineDistances(lines, commonPoint));
    std::vector<ShiftLineRecord> kept;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (keep[i]) kept.push_back(lines[i]);
    return kept;
}
