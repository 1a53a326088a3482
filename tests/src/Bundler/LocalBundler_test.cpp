/*
 * Exercises the windowed bundle adjustment on synthetic sequences whose true poses and points are
 * known. Typically a test disturbs frames or targets, lets setup sort frames, targets and features
 * into free and fixed lists, calls bundle and measures the remaining error against the truth;
 * adjust does the whole run in one call. Frames are chosen through flags or handed over directly,
 * and a setup from flags uses them up, so they must be set again before the next one. Refusals
 * show as result number 27. Other tests look at the sequence's own queries and at the notification
 * after a frame is posed.
 */
#include "src/Bundler/LocalBundler.h"

#include <gtest/gtest.h>

#include "src/Bundler/Estimator.h"
#include "src/Bundler/ProjectionModel.h"
#include "src/DataStructures/FrameFlag.h"
#include "tests/src/Bundler/SyntheticSequence.h"

using namespace Tamv6m2p4i30t0;
using kyrtest::SequenceOptions;
using kyrtest::SyntheticSequence;

namespace {

// Adds to the flags instead of replacing them, so that a frame keeps its pose state, such as
// PoseValid, beside the choice.
void choose(SyntheticSequence& s, std::initializer_list<int> frames, std::uint32_t extra = 0)
{
    for (const int i : frames) s.frames[i]->flags(s.frames[i]->flags() | BundleSelected | extra);
}

} // namespace

TEST(SequenceData, PoseConventionsMatchTheSolver)
{
    SyntheticSequence s;
    const Eigen::Matrix3d R = s.R[3];
    const Eigen::Vector3d X(0.3, -0.2, 5.0);
    // A world point lies at R·X + position in the camera, and the quaternion is that of R.
    EXPECT_LT((SyntheticSequence::v(s.frames[3]->to(SyntheticSequence::v(X))) - (R * X + s.t[3])).norm(), 1e-12);
    const Vek_1_1::Vec4d<double> q = s.frames[3]->quaternion();
    const double qa[4] = {q.x, q.y, q.z, q.w};
    EXPECT_LT((ProjectionModel::rotationMatrix(qa) - R).norm(), 1e-12);
    EXPECT_LT((frameRotation(*s.frames[3]) - R).norm(), 1e-12);

    EXPECT_EQ(s.seq.predecessor(s.frames[3].get()), s.frames[2].get());
    EXPECT_EQ(s.seq.predecessor(s.frames[0].get()), nullptr);
    EXPECT_EQ(s.seq.predecessor(nullptr), nullptr);
    // An image feature counts once, a 3-D one four times.
    Feature* f = s.feature(0, 0);
    // With both flags set, this feature counts 1 + 4 = 5. The target's features in the other
    // frames add 1 each, so the age is (frames - 1) + 5 = frames + 4.
    f->flags(0x1 | 0x4);
    EXPECT_EQ(s.seq.age(s.targets[0].get()), s.opt.frames + 4);
    EXPECT_EQ(s.seq.age(nullptr), 0);
}

TEST(SequenceData, Subsequence)
{
    SequenceOptions o;
    o.frames = 5;
    o.targets = 3;
    o.sees = [](int i, int j) { return j == 0 || (j == 1 && i <= 1) || (j == 2 && i == 4); };
    SyntheticSequence s(o);
    SequenceData part;
    // In the full sequence target 1 has two views, from frames 0 and 1, but just one of those
    // frames is taken over. It is dropped, so the views are counted within the part and not in the
    // source.
    part.subsequence(s.seq, 0u, ~0u, 2u, 2);  // frames 0, 2, 4
    EXPECT_EQ(part.frames().size(), 3u);
    EXPECT_EQ(part.frames().get(2u), s.frames[4].get());
    // Target 0 is seen by three of them, target 1 by one, target 2 by one.
    ASSERT_EQ(part.targets().size(), 1u);
    EXPECT_EQ(part.targets().get(0u), s.targets[0].get());
    // Three views of target 0 plus one each of targets 1 and 2: features of the chosen frames stay
    // even where their target is dropped.
    EXPECT_EQ(part.features().size(), 5u);
    EXPECT_EQ(part.camera(), s.seq.camera());
}

TEST(LocalBundler, RefusesWithoutAWindow)
{
    LocalBundler fresh;
    EXPECT_EQ(resultNumber(fresh.bundle()), 27);

    SyntheticSequence s;
    LocalBundler none;
    EXPECT_EQ(resultNumber(none.setup(&s.seq)), 27);  // no frame carries 0x4
    EXPECT_TRUE(none.freeFrames().empty());
    EXPECT_TRUE(none.freeTargets().empty());
    EXPECT_TRUE(none.imageFeatures().empty());
    // A second sequence on a bundler that holds one is refused; null reuses the held one.
    EXPECT_EQ(resultNumber(none.setup(&s.seq)), 27);
    // The refused setup kept the sequence, so choosing frames and passing null is enough now.
    // Neither frame is an anchor, which a window chosen by flags can do without.
    choose(s, {1, 2});
    EXPECT_EQ(resultNumber(none.setup(nullptr)), 0);
}

TEST(LocalBundler, MinimalAgeFollowsTheFrameCount)
{
    // Every target is seen by two frames only.
    for (const int frames : {3, 2}) {
        SequenceOptions o;
        o.frames = frames;
        o.targets = 12;
        o.sees = [](int i, int) { return i < 2; };
        SyntheticSequence s(o);
        choose(s, {0, 1}, BundleAnchor);
        // Frame 0 stays the only anchor. Both rounds choose the same two frames and give the
        // targets an age of 2; what differs is the length of the sequence, and with three frames
        // that age is too low.
        s.frames[1]->flags(s.frames[1]->flags() & ~BundleAnchor);
        LocalBundler b;
        EXPECT_EQ(resultNumber(b.setup(&s.seq)), frames == 2 ? 0 : 27) << frames;
        // The choice flags are consumed either way.
        EXPECT_EQ(s.frames[0]->flags() & (BundleSelected | BundleAnchor), 0u);
        if (frames == 2) {
            EXPECT_EQ(b.fixedFrames().size(), 1u);
            EXPECT_EQ(b.freeFrames().size(), 1u);
            EXPECT_EQ(b.freeTargets().size(), 12u);
        }
    }
}

TEST(LocalBundler, EquationsMustCoverTheFreeUnknowns)
{
    // Four chosen frames and two others that give every target an age of 2;
    // in the chosen frames target j is seen once, by frame j % 4, plus extras.
    for (const int features : {13, 14}) {
        SequenceOptions o;
        o.frames = 6;
        o.targets = 10;
        // Frames 0 to 3 give one feature for each of the ten targets and a second one for the
        // first features - 10 targets, so 13 or 14 in all. The two rules never name the same
        // frame, as j % 4 and (j + 1) % 4 differ.
        o.sees = [features](int i, int j) {
            if (i >= 4) return true;
            if (i == j % 4) return true;
            return i == (j + 1) % 4 && j < features - 10;
        };
        SyntheticSequence s(o);
        choose(s, {0, 1, 2, 3});
        LocalBundler b;
        EXPECT_EQ(resultNumber(b.setup(&s.seq)), features == 13 ? 27 : 0) << features;
        // The lists are filled even when this setup refuses, so their sizes do not tell success
        // from failure; the result number does.
        EXPECT_EQ(b.imageFeatures().size(), static_cast<std::size_t>(features));
        EXPECT_EQ(b.freeFrames().size(), 4u);
        EXPECT_EQ(b.freeTargets().size(), 10u);
    }
}

TEST(LocalBundler, FixedTargetsAndDataModes)
{
    SequenceOptions o;
    o.fraction3d = 1.0;
    SyntheticSequence s(o);
    // Both flags hold a target fixed, but GivenMarker lasts while Fixed is consumed by the setup.
    // The second bundler therefore finds one fixed target where the first found two.
    s.targets[0]->flags(0x1 | TargetFlag::GivenMarker);
    s.targets[1]->flags(0x1 | TargetFlag::Fixed);
    choose(s, {1, 2, 3});
    LocalBundler first;
    first.usedDataMode(1);
    ASSERT_EQ(resultNumber(first.setup(&s.seq)), 0);
    EXPECT_EQ(first.fixedTargets().size(), 2u);
    EXPECT_TRUE(first.pointFeatures().empty());  // mode 1: no 3-D equations
    EXPECT_EQ(first.imageFeatures().size(), 3u * s.targets.size());
    EXPECT_EQ(s.targets[1]->flags() & TargetFlag::Fixed, 0u);  // used once

    choose(s, {1, 2, 3});
    LocalBundler second;
    ASSERT_EQ(resultNumber(second.setup(&s.seq)), 0);
    ASSERT_EQ(second.fixedTargets().size(), 1u);
    EXPECT_EQ(second.fixedTargets()[0].get(), s.targets[0].get());
    EXPECT_EQ(second.pointFeatures().size(), 3u * s.targets.size());
}

TEST(LocalBundler, RefinesAFrameAgainstFixedTargets)
{
    SyntheticSequence s;
    s.perturbFrame(2, 0.02, 0.05);
    const double oldPosition[3] = {s.targets[0]->position().x, s.targets[0]->position().y, s.targets[0]->position().z};
    LocalBundler b;
    b.robustAdjustments(true);
    b.markOutlier(true);
    b.updateTargetAccuracy(false);
    ASSERT_EQ(resultNumber(b.setup(&s.seq, s.frames[2], s.seq.featuresOf(s.frames[2]))), 0);
    EXPECT_EQ(b.fixedTargets().size(), s.targets.size());
    ASSERT_EQ(resultNumber(b.bundle()), 0);
    EXPECT_GT(b.iterations(), 0u);
    EXPECT_LT(s.positionError(2), 1e-6);
    EXPECT_LT(s.rotationError(2), 1e-6);
    EXPECT_GT(b.initialProjectionError(), b.projectionError());
    EXPECT_EQ(b.parameter().maxInitialError, 1e10);
    // Fixed targets stay where they were; the accuracy reads -1 with the update off.
    EXPECT_EQ(s.targets[0]->position().x, oldPosition[0]);
    EXPECT_EQ(s.targets[0]->accuracy(), -1.0);
}

TEST(LocalBundler, OutliersLoseTheirFlagOnlyWhenRobust)
{
    for (const bool robust : {false, true}) {
        SequenceOptions o;
        o.frames = 6;
        o.targets = 60;
        o.noise = 1e-4;
        SyntheticSequence s(o);
        Feature* bad = s.feature(3, 7);
        // Moves the measurement by hypot(0.05, 0.04), about 0.064, which is some 640 times the
        // noise setting of 1e-4.
        bad->positionLin({bad->positionLin().x + 0.05, bad->positionLin().y - 0.04});
        s.perturbAll(2, 0.005, 0.01, 0.0, 3);
        s.frames[0]->flags(s.frames[0]->flags() | BundleAnchor);
        s.frames[1]->flags(s.frames[1]->flags() | BundleAnchor);
        choose(s, {0, 1, 2, 3, 4, 5});
        LocalBundler b;
        b.markOutlier(true);
        b.robustAdjustments(robust);
        b.robustCutoff(3.5);
        b.expectedAccuracy(Estimator::expectedAccuracy(&s.seq));
        ASSERT_EQ(resultNumber(b.setup(&s.seq)), 0);
        EXPECT_EQ(b.fixedFrames().size(), 2u);
        ASSERT_EQ(resultNumber(b.bundle()), 0);
        EXPECT_EQ((bad->flags() & 0x1) == 0, robust) << robust;
        int cleared = 0;
        for (int i = 0; i < o.frames; ++i)
            for (int j = 0; j < o.targets; ++j) cleared += (s.feature(i, j)->flags() & 0x1) == 0;
        // Counting over all features shows that the robust run takes the flag from the bad feature
        // and from no good one, and that markOutlier, set in both runs, clears nothing by itself.
        EXPECT_EQ(cleared, robust ? 1 : 0);
        if (robust) {
            EXPECT_LT(s.positionError(4), 2e-3);
            EXPECT_LT(s.rotationError(4), 1e-3);
        }
    }
}

TEST(LocalBundler, RefinesATargetSeenFromFixedFrames)
{
    SyntheticSequence s;
    // The start is off by sqrt(0.01 + 0.0025 + 0.04), about 0.23. With every frame fixed, the
    // target's three coordinates are the only unknowns.
    s.targets[4]->position(SyntheticSequence::v(s.X[4] + Eigen::Vector3d(0.1, -0.05, 0.2)));
    LocalBundler b;
    ASSERT_EQ(resultNumber(b.setup(&s.seq, s.targets[4], s.seq.featuresOf(s.targets[4]))), 0);
    EXPECT_EQ(b.fixedFrames().size(), s.frames.size());
    EXPECT_EQ(b.freeTargets().size(), 1u);
    ASSERT_EQ(resultNumber(b.bundle()), 0);
    EXPECT_LT(s.targetError(4), 1e-7);
    EXPECT_LT(s.positionError(0), 1e-12);
    EXPECT_LT(s.targets[4]->accuracy(), 1e-6);  // renewed by the quality test
}

TEST(LocalBundler, FrameListSetups)
{
    SyntheticSequence s;
    {
        LocalBundler b;
        // The first list holds the fixed frames, the second the free ones. The type is spelled out
        // because a bare pair of braces could match other overloads of setup.
        EXPECT_EQ(resultNumber(b.setup(&s.seq, LocalBundler::FrameList{}, {s.frames[2]})), 27);
    }
    {
        // An invalid frame is passed over; the free frames' count sets the minimal age.
        s.frames[1]->flags(0);
        LocalBundler b;
        ASSERT_EQ(resultNumber(b.setup(&s.seq, {s.frames[0], s.frames[1]}, {s.frames[4], s.frames[5]})), 0);
        EXPECT_EQ(b.fixedFrames().size(), 1u);
        EXPECT_EQ(b.freeFrames().size(), 2u);
        EXPECT_EQ(b.freeTargets().size(), s.targets.size());
        EXPECT_EQ(b.imageFeatures().size(), 3u * s.targets.size());
        // The blocks share s, so the frame is made valid again before the next one uses the
        // sequence.
        s.frames[1]->flags(PoseValid);
    }
    {
        // One fixed and one free frame with the given features: their targets are free.
        s.perturbFrame(4, 0.01, 0.02);
        Estimator::FeatureList features = s.seq.featuresOf(s.frames[0]);
        const Estimator::FeatureList second = s.seq.featuresOf(s.frames[4]);
        features.insert(features.end(), second.begin(), second.end());
        LocalBundler b;
        b.updateTargetAccuracy(false);
        ASSERT_EQ(resultNumber(b.setup(&s.seq, s.frames[0], s.frames[4], features)), 0);
        EXPECT_EQ(b.freeTargets().size(), s.targets.size());
        ASSERT_EQ(resultNumber(b.bundle()), 0);
        EXPECT_GT(b.iterations(), 0u);
        // Two views without depth leave the scale free; the reprojection fits all the same.
        EXPECT_LT(b.projectionError(), 1e-3 * b.initialProjectionError());
    }
}

TEST(EstimatorFrame, PosedFrameIsNotified)
{
    SyntheticSequence s;
    std::vector<Frame*> told;
    s.seq.changedHook([&told](Frame* f) { told.push_back(f); });
    // Replaces the valid state by a predicted one, so frame 4 enters the call without a valid
    // pose. Frame 3 serves as the other frame of the call and must not be reported to the hook.
    s.frames[4]->flags(PosePredicted);
    s.perturbFrame(4, 0.002, 0.005);
    ASSERT_EQ(Estimator().frame(&s.seq, s.frames[4], s.frames[3], 0), 0);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], s.frames[4].get());
}

TEST(LocalBundler, AdjustChoosesAndRefinesTheWindow)
{
    SequenceOptions o;
    o.frames = 8;
    o.fraction3d = 0.5;
    o.noise = 1e-4;
    SyntheticSequence s(o);
    s.perturbAll(5, 0.003, 0.01, 0.0, 12);
    // Frames 1 to 4 are chosen as anchors and end up as the four fixed frames; frames 5 to 7 are
    // chosen without that flag and become the three free ones. Frame 0 is not chosen and appears
    // in neither list.
    for (int i = 1; i < 5; ++i) s.frames[i]->flags(PoseValid | BundleSelected | BundleAnchor | KeyFrame);
    for (int i = 5; i < 8; ++i) s.frames[i]->flags(PoseValid | BundleSelected);
    LocalBundler b;
    b.robustAdjustments(true);
    b.robustCutoff(2.5);
    b.expectedAccuracy(Estimator::expectedAccuracy(&s.seq));
    b.maxIterations(100);
    EXPECT_EQ(resultNumber(LocalBundler().adjust(nullptr)), 27);
    ASSERT_EQ(resultNumber(b.adjust(&s.seq)), 0);
    EXPECT_EQ(b.fixedFrames().size(), 4u);
    EXPECT_EQ(b.freeFrames().size(), 3u);
    // A count below the limit of 100 shows that the run ended on its own and was not cut off.
    EXPECT_LT(b.iterations(), 100u);
    for (int i = 5; i < 8; ++i) EXPECT_LT(s.positionError(i), 5e-3) << i;  // start about 0.017 off
    for (int i = 1; i < 8; ++i) EXPECT_EQ(s.frames[i]->flags() & (BundleSelected | BundleAnchor), 0u);
}
