/*
 * Runs the chain cleaning and smoothing of EdgeDetection on small hand-made point chains whose
 * results can be worked out by eye. Both operations change the chain in place, so the tests
 * compare it with a freshly built line or with a copy taken before.
 */
#include "KyrCore/EdgeDetection.h"

#include <gtest/gtest.h>

namespace {

// Both ends are included: line(0, 3) has four points.
EdgeDetection::Chain line(int from, int to, float y = 0.f)
{
    EdgeDetection::Chain c;
    for (int x = from; x <= to; ++x) c.emplace_back(static_cast<float>(x), y);
    return c;
}

} // namespace

TEST(EdgeDetection, CleaningDropsRepeatsSpursLoopsAndShortChains)
{
    const EdgeDetection tools;
    // Repeated points and a one-pixel spur.
    EdgeDetection::Chain c = {{0, 0}, {1, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 0}, {3, 0}};
    // The second (1, 0) goes as a repeat, and (2, 1) goes with the return to (2, 0), so seven
    // points become four.
    tools.clean2D(c, 3, 0.0, false, false);
    EXPECT_EQ(c, line(0, 3));

    // A small loop: out to (5, 4) and back next to where it left.
    EdgeDetection::Chain loop = line(0, 5);
    for (const cv::Point2f p : {cv::Point2f(5, 1), cv::Point2f(5, 2), cv::Point2f(5, 3), cv::Point2f(5, 4),
                                cv::Point2f(6, 3), cv::Point2f(6, 2), cv::Point2f(6, 1), cv::Point2f(6, 0)})
        loop.push_back(p);
    // The chain now has 6 + 8 + 6 = 20 points, and (6, 0) lies one pixel from (5, 0), within the
    // tolerance of 1.5.
    const EdgeDetection::Chain tail = line(7, 12);
    loop.insert(loop.end(), tail.begin(), tail.end());
    EdgeDetection::Chain cut = loop;
    tools.clean2D(cut, 12, 1.5, true, false);
    EXPECT_LT(cut.size(), loop.size());
    for (const cv::Point2f& p : cut) EXPECT_LE(p.y, 1.0f);
    // A straight chain has no loops, whatever the tolerance.
    EdgeDetection::Chain straight = line(0, 30);
    tools.clean2D(straight, 8, 3.0, true, false);
    EXPECT_EQ(straight, line(0, 30));

    // Short chains: too few points, or all close to the first.
    EdgeDetection::Chain few = line(0, 10);
    // 11 points are below the minimum of 20; the 26 points further down pass it and reach 25
    // pixels from the first.
    tools.clean2D(few, 20, 5.0, false, true);
    EXPECT_TRUE(few.empty());
    EdgeDetection::Chain enough = line(0, 25);
    tools.clean2D(enough, 20, 5.0, false, true);
    EXPECT_EQ(enough.size(), 26u);
}

TEST(EdgeDetection, SmoothingKeepsTheEnds)
{
    const EdgeDetection tools;
    EdgeDetection::Chain c = {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}};
    tools.lineSmooth2D(c, 1);
    EXPECT_EQ(c.front(), cv::Point2f(0, 0));
    EXPECT_EQ(c.back(), cv::Point2f(4, 0));
    // The mean over one neighbour on either side is (1 + 0 + 1) / 3.
    EXPECT_NEAR(c[2].y, 2.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(c[1].x, 1.0f, 1e-6f);
    EdgeDetection::Chain two = {{0, 0}, {5, 5}};
    tools.lineSmooth2D(two, 3);
    EXPECT_EQ(two, (EdgeDetection::Chain{{0, 0}, {5, 5}}));
}
