// The line filter of the in-field shift optimisation: lines through a common
// point at known distances (their points placed across the line's direction),
// the mean + 2 sigma rule with its strict comparison, and the sets where no
// line stands out (one line, equal distances, a perfect fit), which keep
// every line.
#include "src/Calibration/LineDistanceFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Lines at the given distances from `centre`, in directions turning with the
// index; each record's extra members carry its index.
std::vector<ShiftLineRecord> linesAt(const std::vector<double>& distances, const cv::Vec2d& centre)
{
    std::vector<ShiftLineRecord> lines;
    for (std::size_t i = 0; i < distances.size(); ++i) {
        const double a = 0.4 + 0.9 * static_cast<double>(i);
        const cv::Vec2d u(std::cos(a), std::sin(a)), normal(-u[1], u[0]);
        ShiftLineRecord r;
        // A point on the line, some way along it.
        r.point = centre + distances[i] * normal + (3.0 - static_cast<double>(i)) * u;
        r.direction = u;
        r.weight = 0.5 * static_cast<double>(i);
        r.frame = static_cast<std::int64_t>(i);
        r.dot = 100 + static_cast<std::int64_t>(i);
        lines.push_back(r);
    }
    return lines;
}

std::vector<std::int64_t> keptFrames(const std::vector<ShiftLineRecord>& kept)
{
    std::vector<std::int64_t> frames;
    for (const ShiftLineRecord& r : kept) frames.push_back(r.frame);
    return frames;
}

TEST(LineDistanceFilter, KeepsTheLinesBelowMeanPlusTwoSigma)
{
    const cv::Vec2d centre(12.5, -3.0);
    struct Case {
        std::vector<double> distances;
        std::vector<std::int64_t> kept;
        double threshold;
    };
    const std::vector<double> nineAndOne = {1, 1, 1, 1, 10, 1, 1, 1, 1, 1};
    const Case cases[] = {
        // mean 2, sigma sqrt(2): threshold 4.83, all kept.
        {{1, 1, 4}, {0, 1, 2}, 2.0 + 2.0 * std::sqrt(2.0)},
        // mean 1.9, sigma 2.7: threshold 7.3, the line at 10 goes.
        {nineAndOne, {0, 1, 2, 3, 5, 6, 7, 8, 9}, 7.3},
        // No line stands out: all kept, also where the distances differ by rounding only.
        {{2.5}, {0}, 2.5},
        {std::vector<double>(12, 0.7), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, -1.0},
        {{0, 0, 0}, {0, 1, 2}, 0.0},
        {{}, {}, 0.0},
    };
    for (const Case& c : cases) {
        const std::vector<ShiftLineRecord> lines = linesAt(c.distances, centre);
        const std::vector<double> measured = lineDistances(lines, centre);
        ASSERT_EQ(measured.size(), c.distances.size());
        for (std::size_t i = 0; i < measured.size(); ++i) EXPECT_NEAR(measured[i], c.distances[i], 1e-12);
        if (c.threshold >= 0.0) {
            EXPECT_NEAR(lineDistanceThreshold(measured), c.threshold, 1e-9);
        }
        EXPECT_EQ(keptFrames(filterLinesByPointDistance(lines, centre)), c.kept) << c.distances.size() << " lines";
    }
}

TEST(LineDistanceFilter, ALineExactlyAtTheThresholdIsDropped)
{
    // Axis-aligned lines give their distances exactly: {0, 0, 0, 0, 1.25} has
    // mean 0.25 and sigma 0.5, so its threshold is 1.25.
    std::vector<ShiftLineRecord> lines;
    for (const double d : {0.0, 0.0, 0.0, 0.0, 1.25}) {
        ShiftLineRecord r;
        r.point = cv::Vec2d(3.0, d);
        r.direction = cv::Vec2d(1.0, 0.0);
        r.frame = static_cast<std::int64_t>(lines.size());
        lines.push_back(r);
    }
    EXPECT_EQ(lineDistanceThreshold(lineDistances(lines, {0.0, 0.0})), 1.25);
    EXPECT_EQ(keptFrames(filterLinesByPointDistance(lines, {0.0, 0.0})), (std::vector<std::int64_t>{0, 1, 2, 3}));
}

TEST(LineDistanceFilter, KeptRecordsAreWholeAndInOrder)
{
    const cv::Vec2d centre(0.0, 0.0);
    const std::vector<ShiftLineRecord> lines = linesAt({1, 1, 1, 1, 1, 1, 1, 1, 1, 10}, centre);
    const std::vector<ShiftLineRecord> kept = filterLinesByPointDistance(lines, centre);
    ASSERT_EQ(kept.size(), 9u);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i].point, lines[i].point);
        EXPECT_EQ(kept[i].direction, lines[i].direction);
        EXPECT_EQ(kept[i].weight, lines[i].weight);
        EXPECT_EQ(kept[i].frame, lines[i].frame);
        EXPECT_EQ(kept[i].dot, lines[i].dot);
    }
    // The direction is used as given: a direction of length 2 is no unit direction.
    std::vector<ShiftLineRecord> scaled = linesAt({1.0}, centre);
    scaled[0].direction *= 2.0;
    EXPECT_GT(std::abs(lineDistances(scaled, centre)[0] - 1.0), 1.0);
}

} // namespace
