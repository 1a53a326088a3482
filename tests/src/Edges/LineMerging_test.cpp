/*
 * Checks how LineDetection joins nearby segments, from plain segment lists up to elements of a
 * caller's own type. The small helpers build segments from end points or from a length and angle,
 * and run the merge in place on a fresh detector with its default parameters. The pair table and
 * the span, mask and order checks go through that path. The later tests call the detector
 * directly, because they supply their own merge decision or change the thresholds between calls.
 */
#include "src/Edges/LineDetection.h"

#include <gtest/gtest.h>

#include <cmath>

using Kyr::Edges::LineDetection;
using Kyr::Edges::LineSeg2d;

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180.0;

LineSeg2d seg(double x1, double y1, double x2, double y2) { return {x1, y1, x2, y2, 1}; }

// A segment of the given length from (x, y) at `deg` degrees.
LineSeg2d polar(double x, double y, double length, double deg)
{
    return seg(x, y, x + length * std::cos(deg * kDeg), y + length * std::sin(deg * kDeg));
}

std::vector<LineSeg2d> merged(std::vector<LineSeg2d> in)
{
    LineDetection detector;
    // Input and output are the same vector, so this also covers merging in place; the by-value
    // parameter keeps the caller's list unchanged.
    detector.mergeLines(in, in);
    return in;
}

} // namespace

TEST(LineMerging, WhichPairsMerge)
{
    struct Case {
        const char* what;
        std::vector<LineSeg2d> in;
        std::size_t out;
    };
    // Gaps run between facing end points: 11 - 10 = 1 px joins, 13 - 10 = 3 px does not. In the
    // row near 0 and pi the directions are about 0.4 and 179.6 degrees, so they are under 1 degree
    // apart only if angles wrap at pi.
    const Case cases[] = {
        {"collinear, gap 1", {seg(0, 0, 10, 0), seg(11, 0, 20, 0)}, 1},
        {"collinear, gap 3", {seg(0, 0, 10, 0), seg(13, 0, 20, 0)}, 2},
        {"overlapping", {seg(0, 5, 30, 5), seg(20, 5.2, 50, 5.2)}, 1},
        {"parallel, 1 px apart", {seg(0, 0, 20, 0), seg(0, 1, 20, 1)}, 2},
        {"parallel, 0.5 px apart", {seg(0, 0, 20, 0), seg(5, 0.5, 25, 0.5)}, 1},
        {"0.5 degrees, neighbouring bins", {polar(0, 0, 40, 44.8), polar(40.0 * std::cos(44.8 * kDeg) + 0.5, 40.0 * std::sin(44.8 * kDeg) + 0.5, 30, 45.3)}, 1},
        {"1.5 degrees", {polar(0, 0, 40, 30), polar(40.0 * std::cos(30 * kDeg) + 0.5, 40.0 * std::sin(30 * kDeg), 30, 31.5)}, 2},
        {"near 0 and near pi", {seg(0, 0, 30, 0.2), seg(31, 0.2, 60, 0.0)}, 1},
        {"perpendicular, touching", {seg(0, 0, 20, 0), seg(20, 0, 20, 20)}, 2},
        {"empty", {}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(merged(c.in).size(), c.out) << c.what;
}

TEST(LineMerging, MergedSegmentSpansBothAndKeepsItsMask)
{
    LineSeg2d a = seg(0, 0, 10, 0);
    a.scaleMask = 7;
    const std::vector<LineSeg2d> out = merged({a, seg(11, 0, 20, 0)});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].approxEqual(seg(0, 0, 20, 0), 100.0)) << out[0];
    // The second segment carries mask 1 from seg(), so a merge that took over its mask would fail
    // here.
    EXPECT_EQ(out[0].scaleMask, 7);
    // Three pieces along one edge become one, even when the middle one comes first.
    const std::vector<LineSeg2d> three = merged({seg(11, 0, 20, 0), seg(0, 0, 10, 0), seg(21, 0, 30, 0)});
    // The outer pieces lie 11 px apart, too far to join directly, so both must join through the
    // middle one.
    ASSERT_EQ(three.size(), 1u);
    EXPECT_TRUE(three[0].approxEqual(seg(0, 0, 30, 0), 100.0)) << three[0];
    // Merging keeps the other elements in their order.
    const std::vector<LineSeg2d> mixed = merged({seg(0, 50, 0, 90), seg(0, 0, 10, 0), seg(50, 50, 90, 90), seg(11, 0, 20, 0)});
    // The joined pair stays at index 1, where its first piece was, and the piece from index 3
    // disappears.
    ASSERT_EQ(mixed.size(), 3u);
    EXPECT_EQ(mixed[0].x2, 0.0);
    EXPECT_EQ(mixed[2].x1, 50.0);
}

// The template with elements that decide which of a pair survives: the
// survivor keeps the place of the first, the other is dropped.
TEST(LineMerging, PairMergeThatKeepsTheSecondTradesPlaces)
{
    struct Feature {
        LineSeg2d s;
        int id;
        bool reconstructed;
    };
    std::vector<Feature> features = {{seg(0, 50, 0, 90), 1, false},
                                     {seg(0, 0, 30, 0), 2, false},
                                     {seg(31, 0, 40, 0), 3, true},
                                     {seg(60, 60, 90, 90), 4, false}};
    std::vector<int> mergedAway;
    LineDetection detector;
    // The first callable supplies the end points; the second merges a pair and returns 1 if b
    // survives, 0 if a does.
    detector.mergeLinesegs(
        features, features, [](const Feature& f) { return cv::Vec4d(f.s.x1, f.s.y1, f.s.x2, f.s.y2); },
        [&](Feature& a, Feature& b, double la, double lb) {
            const bool keepB = b.reconstructed && !a.reconstructed;
            Feature& survivor = keepB ? b : a;
            Feature& gone = keepB ? a : b;
            LineDetection::merge2LinesegsPrecompLength(survivor.s, keepB ? a.s : b.s, la, lb);
            // The id is noted here because the dropped element is no longer in the vector
            // afterwards.
            mergedAway.push_back(gone.id);
            return keepB ? 1 : 0;
        });
    ASSERT_EQ(features.size(), 3u);
    EXPECT_EQ(features[0].id, 1);
    EXPECT_EQ(features[1].id, 3); // the shorter reconstructed one survives in the longer's place
    EXPECT_TRUE(features[1].s.approxEqual(seg(0, 0, 40, 0), 100.0)) << features[1].s;
    EXPECT_EQ(features[2].id, 4);
    EXPECT_EQ(mergedAway, std::vector<int>{2});
}

TEST(LineMerging, ThresholdsComeFromTheParameters)
{
    LineDetection detector;
    detector.params.mergeMaxGap = 4.0;
    std::vector<LineSeg2d> in = {seg(0, 0, 10, 0), seg(13, 0, 20, 0)};
    detector.mergeLines(in, in);
    // The same 3 px gap keeps two segments apart under the default parameters.
    EXPECT_EQ(in.size(), 1u);
    detector.params.mergeMaxAngleDeg = 0.0; // no angle passes: nothing merges
    in = {seg(0, 0, 10, 0), seg(11, 0, 20, 0)};
    detector.mergeLines(in, in);
    EXPECT_EQ(in.size(), 2u);
    detector.params.mergeMaxAngleDeg = 1e-9; // tiny bins stay bounded
    // The vector still holds both segments, and their directions are equal, so even this tiny
    // limit lets them join.
    detector.mergeLines(in, in);
    EXPECT_EQ(in.size(), 1u);
}
