#include "src/Bundler/Estimator.h"

#include <cmath>

#include <gtest/gtest.h>

#include "src/DataStructures/FrameFlag.h"
#include "tests/src/Bundler/SyntheticSequence.h"

using namespace Tamv6m2p4i30t0;
using kyrtest::SequenceOptions;
using kyrtest::SyntheticSequence;

namespace {

const Eigen::Vector3d Offset(0.2, -0.1, 0.3);

// A sequence whose target 0 starts away from its true position.
SyntheticSequence moved(int frames, double noise = 0.0)
{
    SequenceOptions o;
    o.frames = frames;
    o.targets = 5;
    o.noise = noise;
    SyntheticSequence s(o);
    s.targets[0]->position(SyntheticSequence::v(s.X[0] + Offset));
    s.targets[0]->accuracy(7.0);
    return s;
}

} // namespace

TEST(EstimatorTarget, LeftAloneCases)
{
    Estimator e;
    {
        SyntheticSequence s = moved(12);
        s.targets[0]->flags(0x1 | TargetFlag::GivenMarker);
        EXPECT_EQ(e.target(&s.seq, s.targets[0]), 0);
        EXPECT_LT((s.targetError(0) - Offset.norm()), 1e-12);
        EXPECT_EQ(s.targets[0]->accuracy(), 7.0);
    }
    {
        // Age 1: seen by one frame.
        SyntheticSequence s = moved(1);
        EXPECT_EQ(e.target(&s.seq, s.targets[0]), 0);
        EXPECT_EQ(s.targets[0]->accuracy(), 7.0);
    }
    {
        // Three features of one frame: baseline 0 and younger than 100.
        SyntheticSequence s = moved(3);
        Estimator::FeatureList one{SequenceData::FeaturePtr(s.feature(1, 0)), SequenceData::FeaturePtr(s.feature(1, 0))};
        EXPECT_EQ(e.target(&s.seq, one, s.targets[0]), 0);
        EXPECT_EQ(s.targets[0]->accuracy(), 7.0);
    }
    {
        SyntheticSequence s = moved(12);
        Estimator none;
        none.targetPosAlgorithm(0);
        EXPECT_EQ(none.target(&s.seq, s.targets[0]), 1);
        EXPECT_EQ(s.targets[0]->accuracy(), 7.0);
    }
    SyntheticSequence s = moved(3);
    EXPECT_EQ(e.target(nullptr, s.targets[0]), 27);
    EXPECT_EQ(e.target(&s.seq, Estimator::TargetPtr()), 27);
    EXPECT_EQ(e.target(&s.seq, Estimator::FeatureList{}, s.targets[0]), 27);
    EXPECT_EQ(e.targetAccuracy(&s.seq, Estimator::FeatureList{}, s.targets[0]), 27);
}

TEST(EstimatorTarget, CascadeFindsTheTruth)
{
    // 9 features: the robust method needs 10, the ray solution gives the
    // position. 12 features: the robust method. 4 and 8: the
    // non-linear refinement and the local bundler.
    struct Case {
        int frames;
        int algorithm;
    } cases[] = {{9, 2}, {12, 2}, {12, 1}, {12, 4}, {12, 8}};
    for (const Case& c : cases) {
        SyntheticSequence s = moved(c.frames);
        Estimator e;
        e.targetPosAlgorithm(c.algorithm);
        EXPECT_EQ(e.target(&s.seq, s.targets[0]), 0) << c.frames << " " << c.algorithm;
        EXPECT_LT(s.targetError(0), 1e-6) << c.frames << " " << c.algorithm;
        EXPECT_LT(s.targets[0]->accuracy(), 1e-6);
        EXPECT_TRUE(s.targets[0]->flags() & TargetFlag::Valid);
    }
}

TEST(EstimatorTarget, ThreeDPointsJoinTheRays)
{
    // One ray and one 3-D point: the position is the 3-D point.
    SequenceOptions o;
    o.frames = 2;
    o.targets = 2;
    o.fraction3d = 1.0;
    SyntheticSequence s(o);
    s.targets[0]->position(SyntheticSequence::v(s.X[0] + Offset));
    Estimator e;
    e.minimalBaselineForTargets(0.0);
    e.targetPosAlgorithm(1);
    s.frames[1]->flags(0);  // one valid frame
    Estimator::FeatureList both = s.seq.featuresOf(s.targets[0]);
    EXPECT_EQ(e.target(&s.seq, both, s.targets[0]), 0);
    EXPECT_LT(s.targetError(0), 1e-9);
    // Without 3-D points one ray is not enough.
    for (const auto& f : both) f->flags(0x1);
    s.targets[0]->position(SyntheticSequence::v(s.X[0] + Offset));
    EXPECT_EQ(e.target(&s.seq, both, s.targets[0]), 27);
}

TEST(EstimatorTarget, QualityTestRejectsBehindAndFar)
{
    SyntheticSequence s = moved(12);
    Estimator e;
    // Points on the ray of frame 0's feature reproject exactly in frame 0.
    const Estimator::FeatureList own(10, SequenceData::FeaturePtr(s.feature(0, 0)));
    const Eigen::Vector3d c = s.centre(0), ray = (s.X[0] - c).normalized();
    EXPECT_EQ(e.targetAccuracy(&s.seq, own, SyntheticSequence::v(s.X[0])), 0);
    EXPECT_EQ(e.targetAccuracy(&s.seq, own, SyntheticSequence::v(c - 5.0 * ray)), 1);  // behind the camera
    EXPECT_EQ(e.targetAccuracy(&s.seq, s.seq.featuresOf(s.targets[0]), SyntheticSequence::v(s.X[0])), 0);
    EXPECT_EQ(e.targetAccuracy(&s.seq, s.seq.featuresOf(s.targets[0]), SyntheticSequence::v(s.X[0] + Offset)), 1);

    // Distance: 30 with sequence flag 0x2, ten times that without.
    for (const double distance : {29.0, 31.0, 299.0, 301.0})
        for (const std::uint32_t flags : {0u, 0x2u}) {
            s.seq.flags(flags);
            const bool inside = distance < (flags ? 30.0 : 300.0);
            EXPECT_EQ(e.targetAccuracy(&s.seq, own, SyntheticSequence::v(c + distance * ray)), inside ? 0 : 1)
                << distance << " " << flags;
        }
}

TEST(EstimatorTarget, SkipChecksWritesARejectedPosition)
{
    // Two parallel rays: no finite ray solution, rejected unless checks are skipped.
    SequenceOptions o;
    o.frames = 2;
    o.targets = 2;
    SyntheticSequence s(o);
    for (int i = 0; i < 2; ++i) s.setPose(i, Eigen::Matrix3d::Identity(), Eigen::Vector3d(-0.5 * i, 0.0, 0.0));
    for (int i = 0; i < 2; ++i) s.feature(i, 0)->positionLin({0.0, 0.0});
    s.targets[0]->position({1.0, 2.0, 3.0});
    Estimator e;
    e.targetPosAlgorithm(1);
    EXPECT_EQ(e.target(&s.seq, s.targets[0]), 1);
    EXPECT_EQ(s.targets[0]->position(), (Vek_1_1::Vec3d<double>{1.0, 2.0, 3.0}));
    e.skipChecks(true);
    EXPECT_EQ(e.target(&s.seq, s.targets[0]), 0);
    EXPECT_FALSE(std::isfinite(s.targets[0]->position().x) && std::isfinite(s.targets[0]->position().y) &&
                 std::isfinite(s.targets[0]->position().z));
}

TEST(EstimatorTarget, RobustMarksOnlyRejectedRows)
{
    SyntheticSequence s = moved(14, 1e-4);
    Feature* bad = s.feature(5, 0);
    bad->positionLin({bad->positionLin().x + 0.2, bad->positionLin().y});
    Estimator e;
    e.markOutlier(true);
    ASSERT_EQ(e.target(&s.seq, s.targets[0]), 0);
    EXPECT_FALSE(bad->flags() & 0x1);
    int cleared = 0;
    for (int i = 0; i < 14; ++i) cleared += !(s.feature(i, 0)->flags() & 0x1);
    EXPECT_EQ(cleared, 1);
    EXPECT_LT(s.targetError(0), 5e-3);  // the outlier would pull it by centimetres

    // Without markOutlier nothing changes.
    SyntheticSequence t = moved(14, 1e-4);
    Feature* other = t.feature(5, 0);
    other->positionLin({other->positionLin().x + 0.2, other->positionLin().y});
    ASSERT_EQ(Estimator().target(&t.seq, t.targets[0]), 0);
    EXPECT_TRUE(other->flags() & 0x1);
}

TEST(EstimatorTarget, AccuracyMeasures)
{
    SequenceOptions o;
    o.frames = 10;
    o.targets = 3;
    o.fraction3d = 1.0;
    SyntheticSequence s(o);
    Estimator e;
    // Exact data: every measure is 0 (the 3-D residuals compare with the projected 3-D point).
    EXPECT_LT(e.reprojectionError(&s.seq, s.frames[2]), 1e-12);
    EXPECT_LT(e.reprojectionError(&s.seq, s.targets[1]), 1e-12);
    EXPECT_LT(Estimator::deviation(&s.seq, s.targets[1], 90), 1e-12);
    // One feature off by 0.01: with both flags it counts twice among 20
    // residuals, so 90 % keeps 18 and drops both.
    Feature* f = s.feature(4, 1);
    f->positionLin({f->positionLin().x + 0.01, f->positionLin().y});
    EXPECT_LT(e.reprojectionError(&s.seq, s.targets[1]), 1e-12);
    const Estimator::FeatureList all = s.seq.featuresOf(s.targets[1]);
    EXPECT_NEAR(e.reprojectionError(&s.seq, all, s.targets[1]->position(), 100), 0.01 * std::sqrt(2.0 / 20.0), 1e-12);
    // A single residual with 90 %: none kept.
    const Estimator::FeatureList one{SequenceData::FeaturePtr(s.feature(0, 0))};
    s.feature(0, 0)->flags(0x1);
    EXPECT_EQ(e.reprojectionError(&s.seq, one, s.frames[0], 90), DBL_MAX);
    // Invalid frame or target: not measurable.
    s.targets[2]->flags(0);
    EXPECT_EQ(e.reprojectionError(&s.seq, s.targets[2]), DBL_MAX);
    EXPECT_EQ(Estimator::deviation(&s.seq, s.targets[2], 90), DBL_MAX);
    s.frames[3]->flags(0);
    EXPECT_EQ(e.reprojectionError(&s.seq, s.frames[3]), DBL_MAX);
}
