// The line tracker's per-segment steps: control points, the RANSAC line and
// its redraw of coincident samples, the straightness test, the verification
// against the image gradient, the order of the RANSAC samples over a tracked
// list, the observation counts, and the one process-wide tracker.
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/LineFeatures.h"
#include "src/DataStructures/LineTargets.h"
#include "src/DataStructures/Sequence.h"
#include "src/Edges/OptFlow.h"
#include "src/Tracking/FlowBasedLinesegTracker.h"
#include "tests/support/SyntheticEdges.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <random>
#include <set>
#include <thread>

using Kyr::Edges::FlowBasedLinesegTracker;
namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;

namespace {

SmartPtr<Tam::LineFeature> feature(double x1, double y1, double x2, double y2)
{
    SmartPtr<Tam::LineFeature> f(new Tam::LineFeature());
    f->init();
    f->flags(0);
    f->segment({x1, y1, x2, y2});
    return f;
}

double lineOffset(const cv::Vec2d& p, const cv::Vec2d& d, const cv::Point2f& q)
{
    return std::abs(-d[1] * (q.x - p[0]) + d[0] * (q.y - p[1])) / cv::norm(d);
}

} // namespace

TEST(FlowBasedLinesegTracker, ControlPointsSpanTheSegment)
{
    FlowBasedLinesegTracker tracker;
    const struct {
        double length;
        std::size_t count;
    } cases[] = {{1.5, 0}, {10.0, 5}, {400.0, 42}};
    for (const auto& c : cases) {
        const auto f = feature(20.0, 30.0, 20.0 + 0.6 * c.length, 30.0 + 0.8 * c.length);
        std::vector<cv::Point2f> points;
        tracker.getControlPoints(f.get(), {}, points);
        ASSERT_EQ(points.size(), c.count) << c.length;
        if (points.empty()) continue;
        EXPECT_NEAR(points.front().x, 20.0, 1e-4);
        EXPECT_NEAR(points.back().y, 30.0 + 0.8 * c.length, 1e-3);
    }
}

TEST(FlowBasedLinesegTracker, RansacFindsTheLineBesideCoincidentPoints)
{
    FlowBasedLinesegTracker tracker;
    tracker.rng.state = 42;
    // 20 points on y = 0.5 x + 3, ten copies of one point off the line: pairs
    // of copies are drawn often and must not win as a line of every point.
    std::vector<cv::Point2f> points;
    for (int i = 0; i < 20; ++i) points.emplace_back(5.0f * i, 0.5f * 5.0f * i + 3.0f);
    for (int i = 0; i < 10; ++i) points.emplace_back(40.0f, 60.0f);
    for (const std::uint64_t seed : {1ull, 42ull, 4711ull}) {
        tracker.rng.state = seed;
        cv::Vec2d p, d;
        std::vector<cv::Point2f> inliers;
        ASSERT_EQ(tracker.fitLineRansac(points, p, d, inliers), 20) << seed;
        EXPECT_TRUE(std::isfinite(p[0]) && std::isfinite(d[0]));
        for (const cv::Point2f& q : inliers) EXPECT_LT(lineOffset(p, d, q), 1e-3);
    }
}

TEST(FlowBasedLinesegTracker, RansacRefusesWhatIsNoLine)
{
    FlowBasedLinesegTracker tracker;
    tracker.rng.state = 42;
    cv::Vec2d p(7, 7), d(7, 7);
    std::vector<cv::Point2f> inliers;
    // All points in one place: no sample spans a line.
    EXPECT_EQ(tracker.fitLineRansac(std::vector<cv::Point2f>(20, {3.0f, 4.0f}), p, d, inliers), 0);
    EXPECT_EQ(p, cv::Vec2d(7, 7));
    // 40 points need 12 inliers: 11 on a line and scattered others are not enough.
    std::vector<cv::Point2f> points;
    for (int i = 0; i < 11; ++i) points.emplace_back(3.0f * i, 10.0f);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(20.0f, 200.0f);
    for (int i = 0; i < 29; ++i) points.emplace_back(u(rng), u(rng));
    EXPECT_EQ(tracker.fitLineRansac(points, p, d, inliers), 0);
    // Fewer than the minimum of 6 points.
    EXPECT_EQ(tracker.fitLineRansac(std::vector<cv::Point2f>(points.begin(), points.begin() + 5), p, d, inliers), 0);
}

TEST(FlowBasedLinesegTracker, StraightnessFromTheFittedParabola)
{
    FlowBasedLinesegTracker tracker; // curvature limit -0.007: largest curvature below 0.007
    const struct {
        const char* name;
        double radius; // 0: a straight line
        bool straight;
    } cases[] = {{"line", 0.0, true}, {"radius 50", 50.0, false}, {"radius 1000", 1000.0, true}};
    for (const auto& c : cases) {
        std::vector<cv::Point2f> points;
        for (int i = -20; i <= 20; ++i) {
            const double x = 2.0 * i;
            const double y = c.radius > 0.0 ? c.radius - std::sqrt(c.radius * c.radius - x * x) : 0.0;
            points.emplace_back(static_cast<float>(100.0 + x), static_cast<float>(50.0 + y));
        }
        EXPECT_EQ(tracker.edgeIsStraight({100.0, 50.0}, {1.0, 0.0}, points), c.straight) << c.name;
    }
}

TEST(FlowBasedLinesegTracker, VerificationKeepsTheLongestEdgeRun)
{
    // A bright area right of x = 100; its edge broken by dark gaps.
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> gaps; // rows where the edge is missing
        bool ok;
        double y1, y2; // expected ends (within 1.5 px)
    };
    const Case cases[] = {
        {"whole edge", {}, true, 50.0, 250.0},
        // Two dark rows leave about four samples without an edge (the derivative reaches one row on each side).
        {"narrow gap bridged", {{150, 151}}, true, 50.0, 250.0},
        {"gap of 10 cuts", {{140, 149}}, true, 150.0, 250.0},
        {"only 12 px of edge", {{50, 237}}, false, 40.0, 260.0},
    };
    FlowBasedLinesegTracker tracker;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat grey(300, 200, CV_8U, cv::Scalar(40));
        grey(cv::Rect(100, 50, 100, 201)).setTo(200);
        for (const auto& [a, b] : c.gaps) grey(cv::Rect(0, a, 200, b - a + 1)).setTo(40);
        const auto frame = EdgeTest::frameOf(grey);
        const auto f = feature(99.5, 40.0, 99.5, 260.0);
        EXPECT_EQ(tracker.verifyLinesegInImage(frame.get(), f.get()), c.ok);
        EXPECT_NEAR(f->segment()[1], c.y1, 1.5);
        EXPECT_NEAR(f->segment()[3], c.y2, 1.5);
    }
}

// Tracking a list gives every feature what tracking it alone gives, in list
// order with the same generator: each RANSAC takes its samples where the one
// before it stopped, also after a segment that draws none. Here that is the
// second one, on the right border of the next image, whose points the flow
// keeps and the sub-pixel refinement then drops.
TEST(FlowBasedLinesegTracker, TrackingAListEqualsTrackingItsFeaturesInTurn)
{
    const cv::Size size(200, 160);
    const auto scene = [&](double dx, double dy, int seed) {
        EdgeTest::PolygonImage image(size, 40);
        image.fill(EdgeTest::rect(30 + dx, 30 + dy, 60, 80), 200);
        image.fill(EdgeTest::rect(150 + dx, 80.5 + dy, 60, 50), 170);
        // Marks across its top edge near the border hold the flow along it.
        image.fill(EdgeTest::rect(190 + dx, 74 + dy, 3, 4), 250);
        image.fill(EdgeTest::rect(195 + dx, 74 + dy, 3, 4), 100);
        image.fill(EdgeTest::rect(110 + dx, 125 + dy, 30, 25), 110);
        return EdgeTest::frameOf(image.image(2.0, seed));
    };
    const auto previous = scene(0, 0, 1), current = scene(0, 0.6, 2);
    // Segments a few pixels short of the corners; the second ends 1.2 pixels
    // from the right border, too close for the refinement.
    const std::vector<std::array<double, 4>> segments = {
        {34, 30, 86, 30},    {187, 80.5, 198.8, 80.5}, {30, 34, 30, 106},    {90, 34, 90, 106},
        {150, 85, 150, 125}, {34, 110, 86, 110},       {114, 125, 136, 125}, {110, 129, 110, 146},
    };
    SmartPtr<Tam::Sequence> sequence(new Tam::Sequence());
    sequence->init();

    // The border segment's points survive the flow.
    FlowBasedLinesegTracker listed, alone;
    {
        std::vector<cv::Point2f> points;
        const auto border = feature(187, 80.5, 198.8, 80.5);
        listed.getControlPoints(border.get(), {}, points);
        std::vector<cv::Point2f> next = points;
        const std::vector<cv::Vec2f> dirs(points.size(), cv::Vec2f(1, 0));
        std::vector<unsigned char> status;
        Kyr::Edges::OptFlow::trackFwdBwdOnLines(previous->undistTrackingPyramid(), current->undistTrackingPyramid(),
                                                points, next, dirs, status, listed.params.kltWinSize,
                                                listed.params.kltMaxLevel, listed.params.kltTermCrit,
                                                listed.params.kltMinEigThreshold);
        ASSERT_GE(std::count(status.begin(), status.end(), 1), listed.params.minNumPoints);
    }

    listed.rng.state = alone.rng.state = 42;
    std::vector<SmartPtr<Tam::LineFeature>> held;
    std::vector<Tam::LineFeature*> list;
    for (const auto& s : segments) {
        held.push_back(feature(s[0], s[1], s[2], s[3]));
        list.push_back(held.back().get());
    }
    listed.track(list, previous.get(), current.get(), sequence->camera(), sequence->lineTargets(), nullptr);
    int tracked = 0;
    for (std::size_t k = 0; k < segments.size(); ++k) {
        SCOPED_TRACE(k);
        const auto f = feature(segments[k][0], segments[k][1], segments[k][2], segments[k][3]);
        std::vector<Tam::LineFeature*> one{f.get()};
        alone.track(one, previous.get(), current.get(), sequence->camera(), sequence->lineTargets(), nullptr);
        EXPECT_EQ(list[k]->flags(), f->flags());
        EXPECT_EQ(list[k]->segment(), f->segment());
        tracked += (f->flags() & 15u) == 0;
    }
    EXPECT_EQ(list[1]->flags() & 15u, 1u); // too few points after the refinement
    EXPECT_GE(tracked, 5);
    EXPECT_EQ(listed.rng.state, alone.rng.state);
}

TEST(FlowBasedLinesegTracker, LostFeatureKeepsOrDropsItsTargetByObservationCount)
{
    for (const std::uint32_t count : {9u, 10u}) {
        SCOPED_TRACE(count);
        SmartPtr<Tam::Sequence> sequence(new Tam::Sequence());
        sequence->init();
        std::vector<SmartPtr<Tam::Frame>> frames;
        for (int i = 0; i < 3; ++i) {
            frames.emplace_back(new Tam::Frame());
            frames.back()->init();
            sequence->add(frames.back());
        }
        SmartPtr<Tam::LineTarget> target(new Tam::LineTarget());
        target->init();
        sequence->lineTargets()->add(target);
        target->trackCount(count);
        for (const auto& frame : frames) {
            auto f = feature(0, 0, 50, 0);
            f->frameId(frame->id());
            f->targetId(target->id());
            sequence->lineFeatures()->add(f);
        }
        sequence->lineFeatures()->featureOf(frames[2].get(), target.get())->flags(2); // lost in the last frame
        FlowBasedLinesegTracker tracker;
        tracker.incCountersRmInvalidFeas(frames[2].get(), sequence->lineFeatures(), sequence->lineTargets());
        const bool kept = count >= 10;
        EXPECT_EQ(sequence->lineFeatures()->size(), kept ? 2u : 0u);
        EXPECT_EQ(sequence->lineTargets()->size(), kept ? 1u : 0u);
    }
}

TEST(FlowBasedLinesegTracker, OneTrackerForConcurrentFirstUse)
{
    std::vector<const FlowBasedLinesegTracker*> seen(8, nullptr);
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < seen.size(); ++i)
            threads.emplace_back([&seen, i] { seen[i] = &FlowBasedLinesegTracker::instance(); });
    }
    EXPECT_EQ(std::set<const FlowBasedLinesegTracker*>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(seen[0], &FlowBasedLinesegTracker::instance());
}
