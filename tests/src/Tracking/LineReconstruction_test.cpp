// The linear line from observing planes, its two grading tests, the cut to
// the observed extent and the driver's status handling, on exact and
// perturbed images of known 3-D segments.
#include "src/DataStructures/LineTarget.h"
#include "src/Tracking/Lineseg3dReconstructer.h"
#include "src/Tracking/VggLinearLineReconstr.h"
#include "tests/src/Tracking/LineScene.h"

#include <gtest/gtest.h>

#include <random>

using namespace Kyr::Edges;
using line_test::LineScene;
using line_test::lineDistance;
namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;

namespace {

const cv::Vec3d kA(-0.3, 0.1, 0.2), kB(0.4, -0.05, 0.35);

LineFrameList framesOf(const LineScene& s)
{
    return LineFrameList(s.frames.begin(), s.frames.end());
}

// Default settings with the refinement's and the selection's minimum counts lowered for small scenes.
ReconstructionParams params(int minInliers = 2)
{
    ReconstructionParams p;
    p.minNumInliers = minInliers;
    p.minInliersBundled = minInliers;
    return p;
}

} // namespace

TEST(VggLinearLineReconstr, ExactObservationsGiveTheLine)
{
    for (const int n : {2, 3, 12}) {
        SCOPED_TRACE(n);
        LineScene scene;
        scene.addArc(n, 70.0);
        const auto features = scene.observeAll(kA, kB);
        const ReconstructionParams p = params();
        VggLinearLineReconstr linear(p);
        Line3d line;
        unsigned status = 0;
        ASSERT_TRUE(linear.reconstruct(features, framesOf(scene), scene.sequence->camera(), line, status));
        EXPECT_EQ(status, 0u);
        EXPECT_LT(lineDistance(line.point, line.direction, kA), 1e-6);
        EXPECT_LT(lineDistance(line.point, line.direction, kB), 1e-6);
        EXPECT_NEAR(std::hypot(line.direction[0], line.direction[1], line.direction[2]), 1.0, 1e-12);
    }
}

TEST(VggLinearLineReconstr, PlaneMatrixSkipsDegenerateSegmentsAndPadsRows)
{
    LineScene scene;
    scene.addArc(3, 60.0);
    auto features = scene.observeAll(kA, kB);
    // A segment of 0.005 pixels spans no plane.
    const auto s = features[1]->segment();
    features[1]->segment({s[0], s[1], s[0] + 0.005, s[1]});
    const ReconstructionParams p = params();
    VggLinearLineReconstr linear(p);
    PlaneMatrix A(4, 4);
    A.setConstant(9.0);
    int rows = 0;
    ASSERT_TRUE(linear.buildMatrixOfPlaneEqs(features, framesOf(scene), scene.sequence->camera(), A, rows));
    EXPECT_EQ(rows, 2);
    EXPECT_TRUE(A.bottomRows(2).isZero());
    EXPECT_NEAR(A.row(0).norm(), 1.0, 1e-12);
    // Only one plane left: no matrix.
    features[2]->segment({s[0], s[1], s[0], s[1] + 0.001});
    EXPECT_FALSE(linear.buildMatrixOfPlaneEqs(features, framesOf(scene), scene.sequence->camera(), A, rows));
}

TEST(VggLinearLineReconstr, NearlyParallelPlanesFailTheAngleTest)
{
    // Cameras moving along the line's own direction see it in one plane.
    LineScene scene;
    const cv::Vec3d dir = cv::normalize(kB - kA);
    for (int i = 0; i < 4; ++i) scene.addFrame(cv::Vec3d(0.0, -2.0, 0.4) + 0.02 * i * dir, {0, 0, 0.2});
    const auto features = scene.observeAll(kA, kB);
    ReconstructionParams p = params();
    VggLinearLineReconstr linear(p);
    EXPECT_FALSE(linear.checkAngles(features, framesOf(scene), scene.sequence->camera()));
    Line3d line;
    unsigned status = 0;
    EXPECT_FALSE(linear.reconstruct(features, framesOf(scene), scene.sequence->camera(), line, status));
    p.minPlaneAngle = 0.0; // the test is off
    EXPECT_TRUE(linear.checkAngles(features, framesOf(scene), scene.sequence->camera()));
}

TEST(VggLinearLineReconstr, SingularValueTest)
{
    const ReconstructionParams p = params(); // strictness 0.5: sigma1 / sigma2 must reach 5
    VggLinearLineReconstr linear(p);
    const struct {
        std::vector<double> s;
        bool pass;
    } cases[] = {
        {{1.0, 0.5, 0.0, 0.0}, true},     // an exact null space of two
        {{1.0, 0.5, 0.05, 0.0}, true},    // ratio 10
        {{1.0, 0.5, 0.2, 0.0}, false},    // ratio 2.5
        {{1.0, 0.005, 0.0, 0.0}, false},  // the two large ones differ by more than 100
        {{1.0, 1e-17, 0.0, 0.0}, false},  // second vanishes
        {{1e-17, 0.0, 0.0, 0.0}, false},  // all vanish
    };
    for (const auto& c : cases) EXPECT_EQ(linear.checkSingValues(c.s, 4), c.pass) << c.s[1] << " " << c.s[2];
}

TEST(Lineseg3dReconstructer, CutTakesTheQuantilesOfTheObservedEnds)
{
    LineScene scene;
    scene.addArc(8, 70.0);
    // 16 end parameters: the ends spread over the line in steps.
    std::vector<Tam::LineFeature*> features;
    const cv::Vec3d dir = cv::normalize(kB - kA);
    for (std::size_t i = 0; i < 8; ++i)
        features.push_back(scene.observe(i, kA + 0.01 * i * dir, kB - 0.01 * i * dir));
    const Line3d line{{kA[0], kA[1], kA[2]}, {dir[0], dir[1], dir[2]}};
    const struct {
        double quantile;
        double low, high; // expected parameters along the line from kA
    } cases[] = {
        {0.125, 0.01, cv::norm(kB - kA) - 0.02}, // indexes 1 and 13
        {0.0, 0.0, cv::norm(kB - kA)},           // the whole extent
    };
    for (const auto& c : cases) {
        ReconstructionParams p = params();
        p.shortenQuantile = c.quantile;
        Lineseg3dReconstructer r(false, p);
        LineSeg3d seg;
        unsigned status = 0;
        ASSERT_TRUE(r.cutLine(features, framesOf(scene), scene.sequence->camera(), line, seg, status));
        EXPECT_EQ(status, 0u);
        EXPECT_NEAR(cv::norm(cv::Vec3d(seg.p1[0], seg.p1[1], seg.p1[2]) - (kA + c.low * dir)), 0.0, 1e-6);
        EXPECT_NEAR(cv::norm(cv::Vec3d(seg.p2[0], seg.p2[1], seg.p2[2]) - (kA + c.high * dir)), 0.0, 1e-6);
    }
}

TEST(Lineseg3dReconstructer, CutGradesBadConfigurations)
{
    const cv::Vec3d dir = cv::normalize(kB - kA);
    const Line3d line{{kA[0], kA[1], kA[2]}, {dir[0], dir[1], dir[2]}};
    struct Case {
        const char* name;
        double maxDistance, minRayAngle;
        double offset; // pixels across the line at both ends
        unsigned expected;
    };
    // A fifth camera 9 units away; with the limit at 5 its two ends (20 %) are too far.
    const Case cases[] = {
        {"good", 10.0, 25.0, 0.0, 0u},
        {"too far", 5.0, 25.0, 0.0, LineStatus::TooFar},
        {"inaccurate", 10.0, 25.0, 8.0, LineStatus::Inaccurate},
        {"seen end-on", 10.0, 89.0, 0.0, LineStatus::SmallRayAngle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineScene scene;
        scene.addArc(4, 60.0);
        scene.addFrame({0.5, -9.0, 0.5});
        std::vector<Tam::LineFeature*> features;
        for (std::size_t i = 0; i < 5; ++i) features.push_back(scene.observe(i, kA, kB, c.offset, c.offset));
        ReconstructionParams p = params();
        p.maxDistance = c.maxDistance;
        p.minRayAngle = c.minRayAngle;
        Lineseg3dReconstructer r(false, p);
        LineSeg3d seg;
        unsigned status = 0;
        ASSERT_TRUE(r.cutLine(features, framesOf(scene), scene.sequence->camera(), line, seg, status));
        EXPECT_EQ(status, c.expected);
    }
}

TEST(Lineseg3dReconstructer, TargetGetsTheSegmentOrKeepsItsEndsOnFailure)
{
    LineScene scene;
    scene.addArc(12, 70.0);
    const auto features = scene.observeAll(kA, kB);
    SmartPtr<Tam::LineTarget> target(new Tam::LineTarget());
    target->init();
    target->flags(target->flags() | 0x20);
    Lineseg3dReconstructer r(false, params(10));
    ASSERT_TRUE(r.reconstructLineseg(features, framesOf(scene), scene.sequence->camera(), target.get()));
    EXPECT_EQ(target->flags() & (Tam::LineTargetFlag::BadLineMask | Tam::LineTargetFlag::Reconstructed), 0x1u);
    const auto e = target->endpoints();
    EXPECT_LT(cv::norm(cv::Vec3d(e[0], e[1], e[2]) - kA), 1e-6);
    EXPECT_LT(cv::norm(cv::Vec3d(e[3], e[4], e[5]) - kB), 1e-6);

    // Fewer observations than the minimum: not reconstructed, ends kept.
    const std::vector<Tam::LineFeature*> few(features.begin(), features.begin() + 9);
    const LineFrameList fewFrames(scene.frames.begin(), scene.frames.begin() + 9);
    EXPECT_FALSE(r.reconstructLineseg(few, fewFrames, scene.sequence->camera(), target.get()));
    EXPECT_FALSE(target->flags() & Tam::LineTargetFlag::Reconstructed);
    EXPECT_EQ(target->endpoints(), e);
}

TEST(Lineseg3dReconstructer, BadLinesAreKeptOnlyWhenShown)
{
    // Far away: every observation is shorter than 30 pixels (few long inliers).
    LineScene scene;
    for (int i = 0; i < 5; ++i) scene.addFrame({-0.6 + 0.3 * i, -9.0, -1.0 + 0.5 * i}, {0, 0, 0.25});
    const auto features = scene.observeAll(kA, kA + 0.4 * (kB - kA));
    ReconstructionParams p = params(3);
    p.maxDistance = 100.0;
    p.minRayAngle = 0.0;
    for (const bool show : {false, true}) {
        p.showBadLines = show;
        SmartPtr<Tam::LineTarget> target(new Tam::LineTarget());
        target->init();
        Lineseg3dReconstructer r(false, p);
        EXPECT_EQ(r.reconstructLineseg(features, framesOf(scene), scene.sequence->camera(), target.get()), show);
        if (show) {
            EXPECT_EQ(target->flags() & 0xFF1u, LineStatus::FewLongInliers | Tam::LineTargetFlag::Reconstructed);
        }
    }
}

TEST(Lineseg3dReconstructer, OnlyTrackedObservationsOfPosedFramesCount)
{
    LineScene scene;
    scene.addArc(4, 60.0);
    auto features = scene.observeAll(kA, kB);
    SmartPtr<Tam::LineTarget> target(new Tam::LineTarget());
    target->init();
    target->id(1);
    Lineseg3dReconstructer r(false, params(3));
    ASSERT_TRUE(r.reconstructLineseg(scene.sequence->lineFeatures(), scene.sequence->frames(), scene.sequence->camera(),
                                     target.get()));
    // One lost, one in a frame without pose: two remain, below the minimum of 3.
    features[0]->flags(2);
    scene.frames[1]->flags(scene.frames[1]->flags() & ~Tam::PoseValid);
    EXPECT_FALSE(r.reconstructLineseg(scene.sequence->lineFeatures(), scene.sequence->frames(),
                                      scene.sequence->camera(), target.get()));
}
