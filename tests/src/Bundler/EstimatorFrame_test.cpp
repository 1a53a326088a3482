/*
 * Tests how Estimator finds the pose of one frame from its features, with known targets, known
 * markers or a second frame. Each test builds a synthetic sequence with known true poses, disturbs
 * a pose or the features, runs one method and measures the remaining error. The flags carry the
 * outcome: PoseValid on the frame for an accepted pose, 0x1 on features that remain usable,
 * PoseMark on those used for it. In these tests frame() returns 0 on success, 1 when an estimate
 * fails or is rejected, and 27 when the input is missing or insufficient.
 */
#include "src/Bundler/Estimator.h"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "TamLib/Models.h"
#include "src/DataStructures/FrameFlag.h"
#include "tests/src/Bundler/SyntheticSequence.h"

using namespace Tamv6m2p4i30t0;
using kyrtest::SequenceOptions;
using kyrtest::SyntheticSequence;

namespace {

// Counts features that have at least one of the given bits set.
int countFlag(const Estimator::FeatureList& features, std::uint32_t flag)
{
    int n = 0;
    for (const auto& f : features) n += (f->flags() & flag) != 0;
    return n;
}

} // namespace

TEST(EstimatorFrame, RansacWithThirtyPercentOutliers)
{
    SequenceOptions o;
    o.targets = 60;
    o.noise = 2e-4;  // 0.1 pixel
    SyntheticSequence s(o);
    std::vector<Feature*> bad;
    for (int j = 0; j < o.targets; ++j)
        if (j % 10 < 3) {
            Feature* f = s.feature(4, j);
            // The shift grows with j, from 0.02 to 0.072 at j = 52, so the outliers do not agree
            // on one common displacement that a wrong pose could explain. Even the smallest is a
            // hundred times the noise.
            f->positionLin({f->positionLin().x + 0.02 + 0.001 * j, f->positionLin().y - 0.03});
            bad.push_back(f);
        }
    ASSERT_EQ(bad.size(), 18u);
    // The frame is moved off its true pose, so the small errors checked below must come from the
    // estimate and not from the starting values.
    s.perturbFrame(4, 0.03, 0.1);
    Estimator::FeatureList features = Estimator::validFeaturesOf(&s.seq, s.frames[4], 0);
    ASSERT_EQ(features.size(), 60u);
    Estimator().frameRANSAC(&s.seq, features, s.frames[4]);
    EXPECT_TRUE(s.frames[4]->flags() & PoseValid);
    EXPECT_LT(s.positionError(4), 5e-3);
    EXPECT_LT(s.rotationError(4), 1e-3);
    for (const Feature* f : bad) EXPECT_FALSE(f->flags() & 0x1);
    // 60 - 18 = 42: besides dropping each outlier, RANSAC must not drop a good feature.
    EXPECT_EQ(countFlag(features, 0x1), 42);
}

TEST(EstimatorFrame, RansacNeedsFiveInliers)
{
    SyntheticSequence s;
    Estimator::FeatureList features = Estimator::validFeaturesOf(&s.seq, s.frames[2], 0);
    features.resize(4);
    Estimator().frameRANSAC(&s.seq, features, s.frames[2]);
    // The sequence starts with posed frames, so a failed run has to clear the flag, not just leave
    // it unset.
    EXPECT_FALSE(s.frames[2]->flags() & PoseValid);
    EXPECT_EQ(countFlag(features, 0x1), 4);  // flags untouched on failure
    features = Estimator::validFeaturesOf(&s.seq, s.frames[2], 0);
    // Five is the smallest accepted set; without noise it already fixes the pose.
    features.resize(5);
    Estimator().frameRANSAC(&s.seq, features, s.frames[2]);
    EXPECT_TRUE(s.frames[2]->flags() & PoseValid);
    EXPECT_LT(s.positionError(2), 1e-4);
}

TEST(EstimatorFrame, PoseFromKnownMarkers)
{
    SyntheticSequence s;
    for (const int markers : {3, 4, 6}) {
        s.reset();
        // With PoseValid cleared first, the flag checked below can only come from this call.
        s.frames[1]->flags(0);
        for (int j = 0; j < s.opt.targets; ++j)
            s.feature(1, j)->flags(j < markers ? 0x1 | FeatureFlag::GivenMarker : 0x1);
        s.perturbFrame(1, 0.05, 0.2);
        // Three markers are too few; four reach the solver, which needs six
        // points off a plane and refuses them without changing the frame.
        const int r = Estimator().frame(&s.seq, s.frames[1]);
        EXPECT_EQ(r, markers < 6 ? 1 : 0) << markers;
        EXPECT_EQ((s.frames[1]->flags() & PoseValid) != 0, markers == 6);
        if (markers == 6) {
            EXPECT_LT(s.positionError(1), 1e-6);
        }
    }
}

TEST(EstimatorFrame, EssentialStartNeedsThirtyCorrespondences)
{
    // Covers one below the limit, the limit itself and a comfortable number.
    for (const int targets : {29, 30, 60}) {
        SequenceOptions o;
        o.frames = 2;
        o.targets = targets;
        SyntheticSequence s(o);
        // The reference at the origin; the frame one unit of baseline away.
        s.setPose(0, Eigen::Matrix3d::Identity(), Eigen::Vector3d::Zero());
        const Eigen::Matrix3d R = Eigen::AngleAxisd(0.1, Eigen::Vector3d(0.2, 1.0, 0.1).normalized()).matrix();
        const Eigen::Vector3d c(0.8, 0.1, 0.05);
        // Poses map world to camera as R * X + t, so t = -R * c puts the camera centre at c.
        s.setPose(1, R, -R * c);
        // The sequence's record of the true poses is replaced too, because the features are
        // recomputed from it below.
        s.R = {Eigen::Matrix3d::Identity(), R};
        s.t = {Eigen::Vector3d::Zero(), -R * c};
        for (int j = 0; j < targets; ++j)
            for (int i = 0; i < 2; ++i) {
                const Eigen::Vector3d p = s.R[i] * s.X[j] + s.t[i];
                s.feature(i, j)->positionLin({p.x() / p.z(), p.y() / p.z()});
            }
        // The frame goes back to identity without flags, so the start gets no hint of the answer.
        s.setPose(1, Eigen::Matrix3d::Identity(), Eigen::Vector3d::Zero());
        s.frames[1]->flags(0);

        // Correspondences alone give the translation up to its scale, so its length is supplied.
        // Rotation keeps lengths, so this equals |c|, about 0.81.
        const double baseline = (-R * c).norm();
        const int r = Estimator().frame(&s.seq, s.frames[1], s.frames[0], baseline);
        SCOPED_TRACE(targets);
        if (targets == 29) {
            EXPECT_EQ(r, 1);
            EXPECT_FALSE(s.frames[1]->flags() & PoseValid);
            // A refused start leaves the pose where it was, at the origin.
            EXPECT_LT((framePosition(*s.frames[1])).norm(), 1e-12);
            continue;
        }
        ASSERT_EQ(r, 0);
        EXPECT_TRUE(s.frames[1]->flags() & PoseValid);
        EXPECT_LT(s.rotationError(1), 1e-4);
        EXPECT_LT(s.positionError(1), 1e-3);
        // Exact correspondences: every kept frame feature is marked as used.
        EXPECT_EQ(countFlag(s.seq.featuresOf(s.frames[1]), FeatureFlag::PoseMark), targets);
    }
}

TEST(EstimatorFrame, MissingInputAndTooFewFeatures)
{
    SyntheticSequence s;
    Estimator e;
    EXPECT_EQ(e.frame(&s.seq, s.frames[1], Estimator::FramePtr(), 0), 27);
    EXPECT_EQ(e.frame(nullptr, s.frames[1], s.frames[0], 0), 27);
    s.frames[0]->flags(0);
    s.frames[1]->flags(0);
    EXPECT_EQ(e.frame(&s.seq, s.frames[1], s.frames[0], 0), 27);  // neither posed

    s.frames[0]->flags(PoseValid);
    // Clearing the features from index 4 on leaves 0 to 3 usable, one short of the five needed.
    // Setting feature 4 again below gives exactly five.
    for (int j = 4; j < s.opt.targets; ++j) s.feature(1, j)->flags(0);
    EXPECT_EQ(e.frame(&s.seq, s.frames[1], s.frames[0], 0), 27);  // 4 usable features
    EXPECT_FALSE(s.frames[1]->flags() & PoseValid);
    s.feature(1, 4)->flags(0x1);
    EXPECT_EQ(e.frame(&s.seq, s.frames[1], s.frames[0], 0), 0);  // exactly 5
}

TEST(EstimatorFrame, MethodsFromTheReferencePose)
{
    // RANSAC (2, and any unknown value), the bundler (4, 8) and the history
    // bundler with its fallback (16, 32) all recover the pose from a
    // predicted one.
    for (const int method : {2, 3, 4, 8, 16, 32}) {
        SequenceOptions o;
        o.frames = 12;
        o.noise = 1e-4;
        SyntheticSequence s(o);
        const int last = o.frames - 1;
        // Assigning the flags replaces them all: the frame loses PoseValid and enters as merely
        // predicted.
        s.frames[last]->flags(PosePredicted);
        s.perturbFrame(last, 0.003, 0.01);
        Estimator e;
        e.framePoseAlgorithm(method);
        ASSERT_EQ(e.frame(&s.seq, s.frames[last], s.frames[last - 1], 0), 0) << method;
        EXPECT_LT(s.positionError(last), 2e-3) << method;
        EXPECT_LT(s.rotationError(last), 1e-3) << method;
        // An accepted frame stores its reprojection accuracy, which must be below the limit for
        // the sequence.
        EXPECT_LT(s.frames[last]->accuracy(), Estimator::expectedAccuracy(&s.seq));
        EXPECT_EQ(countFlag(s.seq.featuresOf(s.frames[last]), FeatureFlag::PoseMark), o.targets);
    }
}

TEST(EstimatorFrame, PredictedPoseIsKept)
{
    SyntheticSequence s;
    s.frames[3]->flags(PosePredicted);
    s.perturbFrame(3, 0.004, 0.01);  // the prediction, close to the truth
    // The reference is far off: copying its pose would fail the distance test.
    s.setPose(0, s.R[3], s.t[3] + Eigen::Vector3d(0.3, 0.0, 0.0));
    Estimator e;
    EXPECT_EQ(e.frame(&s.seq, s.frames[3], s.frames[0], 0), 0);
    EXPECT_LT(s.positionError(3), 1e-4);
}

TEST(EstimatorFrame, ValidationLimits)
{
    struct Case {
        double refDistance;  // of the reference from the origin
        double move;         // of the reference from the frame
        double angle;        // between reference and frame, degrees
        bool kept;
    } cases[] = {
        {10.0, 1.9, 0.0, true},  {10.0, 2.1, 0.0, false},  // factor capped at 5: limit 2.0
        {0.5, 0.39, 0.0, true},  {0.5, 0.41, 0.0, false},  // factor raised to 1: limit 0.4
        {0.5, 0.0, 4.9, true},   {0.5, 0.0, 5.1, false},   // 5 degrees
    };
    for (const Case& c : cases) {
        SyntheticSequence s;
        // Frame 3 moved with the whole world (its reprojection error stays 0).
        const Eigen::Vector3d t3(0.0, 0.0, c.refDistance > 1.0 ? 10.0 : 0.2);
        const Eigen::Vector3d d = t3 - s.t[3];
        s.setPose(3, s.R[3], t3);
        // Moving each target by -Rᵀd cancels the change d in translation: R(X - Rᵀd) + t + d = RX
        // + t. The camera coordinates stay the same, so the existing features still fit exactly
        // and accuracy cannot decide the outcome.
        for (int j = 0; j < s.opt.targets; ++j)
            s.targets[j]->position(SyntheticSequence::v(s.X[j] - s.R[3].transpose() * d));
        const Eigen::Matrix3d turn = Eigen::AngleAxisd(c.angle * M_PI / 180.0, Eigen::Vector3d::UnitZ()).matrix();
        // t3 lies on the z axis, which the turn leaves unchanged, so turning does not shift the
        // camera centre. The angle cases thus have distance 0, and the distance cases have angle
        // 0, so each limit is tested alone.
        s.setPose(2, turn * s.R[3], t3 + c.move * Eigen::Vector3d::UnitY());
        Estimator::FeatureList features = Estimator::validFeaturesOf(&s.seq, s.frames[3], 0);
        Estimator().validateFrame(&s.seq, s.frames[2], s.frames[3], features, 0.4, 0.08726646259971647);
        EXPECT_EQ((s.frames[3]->flags() & PoseValid) != 0, c.kept) << c.refDistance << " " << c.move << " " << c.angle;
        // The accuracy is stored for rejected frames as well; here the rejection comes from
        // distance or angle.
        EXPECT_LT(s.frames[3]->accuracy(), 1e-9);
        EXPECT_EQ(countFlag(features, FeatureFlag::PoseMark), c.kept ? s.opt.targets : 0);
    }
}

TEST(EstimatorFrame, BadAccuracyIsRejectedAndFeaturesRestored)
{
    SyntheticSequence s;
    s.perturbFrame(3, 0.05, 0.0);
    Estimator::FeatureList features = Estimator::validFeaturesOf(&s.seq, s.frames[3], 0);
    // One feature starts without 0x1, so the count below shows that rejection sets the bit on the
    // whole list, not just on features it had cleared itself.
    features[0]->flags(0x0);
    // DBL_MAX for both limits takes distance and angle out of play, leaving accuracy as the one
    // reason to reject.
    Estimator().validateFrame(&s.seq, s.frames[2], s.frames[3], features, DBL_MAX, DBL_MAX);
    EXPECT_FALSE(s.frames[3]->flags() & PoseValid);
    EXPECT_GT(s.frames[3]->accuracy(), Estimator::expectedAccuracy(&s.seq));
    EXPECT_EQ(countFlag(features, 0x1), s.opt.targets);
    EXPECT_EQ(countFlag(features, FeatureFlag::PoseMark), 0);
    // A rough guess of 20 widens the limit.
    s.frames[3]->flags(PoseValid);
    Estimator rough;
    rough.roughGuess(1000.0);
    // The pose has not changed since it was rejected, so the wider accuracy limit alone makes the
    // difference.
    rough.validateFrame(&s.seq, s.frames[2], s.frames[3], features, DBL_MAX, DBL_MAX);
    EXPECT_TRUE(s.frames[3]->flags() & PoseValid);
}

TEST(EstimatorFrame, MinimalAgeIsLoweredUntilFiftyFeatures)
{
    // Targets 0..29 seen by 5 frames, 30..39 by 3, 40..59 by 1 (frame 4 only).
    SequenceOptions o;
    o.frames = 5;
    o.targets = 60;
    o.sees = [](int i, int j) { return j < 30 || (j < 40 && i >= 2) || i == 4; };
    SyntheticSequence s(o);
    // A target's age is the number of frames that see it, and the third argument is the smallest
    // age accepted.
    EXPECT_EQ(Estimator::validFeaturesOf(&s.seq, s.frames[4], 5).size(), 30u);
    EXPECT_EQ(Estimator::validFeaturesOf(&s.seq, s.frames[4], 3).size(), 40u);
    EXPECT_EQ(Estimator::validFeaturesOf(&s.seq, s.frames[4], 1).size(), 60u);
    // Flag 0x8 admits a feature whatever its target's age.
    s.feature(4, 45)->flags(0x1 | FeatureFlag::LoopMatch);
    EXPECT_EQ(Estimator::validFeaturesOf(&s.seq, s.frames[4], 5).size(), 31u);
    s.frames[4]->flags(0);
    s.perturbFrame(4, 0.0, 0.0);
    // Age 5 yields 31 features and age 3 yields 30 + 10 + 1 = 41, both under fifty. The limit must
    // fall to 1, where all 60 take part, as the count of marks confirms.
    EXPECT_EQ(Estimator().frame(&s.seq, s.frames[4], s.frames[3], 5), 0);
    EXPECT_EQ(countFlag(s.seq.featuresOf(s.frames[4]), FeatureFlag::PoseMark), 60);
}

TEST(EstimatorFrame, HistoryNeedsPosedFramesAndStopsAtKeyFrames)
{
    SequenceOptions o;
    o.frames = 5;
    SyntheticSequence s(o);
    s.frames[0]->flags(0);
    Estimator e;
    EXPECT_EQ(e.frameBundlerHist(&s.seq, s.frames[4], 3), 1);  // 4 posed frames < 5
    s.frames[0]->flags(PoseValid);
    // Looking back from frame 4, the key frame directly before it ends the search before any frame
    // is collected.
    s.frames[3]->flags(PoseValid | KeyFrame);
    EXPECT_EQ(e.frameBundlerHist(&s.seq, s.frames[4], 3), 1);  // empty history
    EXPECT_FALSE(s.frames[4]->flags() & PoseValid);
    s.frames[3]->flags(PoseValid);
    // Frame 4 must count as posed again: frames 0 to 3 alone are four, and five are required.
    s.frames[4]->flags(PoseValid);
    s.perturbFrame(4, 0.01, 0.02);
    EXPECT_EQ(e.frameBundlerHist(&s.seq, s.frames[4], 3), 0);  // frames 3 and 1
    EXPECT_LT(s.positionError(4), 1e-6);
}

TEST(EstimatorFrame, OnlyMethodFourRetriesWithDoubledLimits)
{
    // The reference is 0.6 away: beyond the distance limit 0.4, inside the doubled one.
    for (const int method : {4, 8}) {
        SyntheticSequence s;
        s.setPose(0, s.R[3], s.t[3] + Eigen::Vector3d(0.0, 0.6, 0.0));
        s.frames[3]->flags(PosePredicted);
        s.perturbFrame(3, 0.002, 0.005);
        Estimator e;
        e.framePoseAlgorithm(method);
        const int r = e.frame(&s.seq, s.frames[3], s.frames[0], 0);
        // Both methods find the right pose, but it lies 0.6 from the reference. Method 4 passes on
        // its second try with the limit at 0.8; method 8 stops at 0.4 and returns 1.
        EXPECT_EQ(r, method == 4 ? 0 : 1) << method;
        EXPECT_LT(s.positionError(3), 1e-4) << method;  // both estimates found the pose
    }
    bool retried = false;
    // The log is read through Models rather than the estimator, so lines written in the finished
    // loop can still be found. The whole text must match, including both frame numbers.
    for (const LogLine& l : Models::logLines())
        retried |= l.text == Vek_1_1::String(L"Try again with RANSAC for frame 3 from 0");
    EXPECT_TRUE(retried);
}

TEST(EstimatorFrame, UnmeasurableAccuracyIsLoggedAsMinusOne)
{
    SyntheticSequence s;
    // Without valid targets no residual can be formed, so there is no error to compare with the
    // limit.
    for (const auto& t : s.targets) t->flags(0);  // nothing to measure against
    Estimator::FeatureList features = s.seq.featuresOf(s.frames[3]);
    Estimator().validateFrame(&s.seq, s.frames[2], s.frames[3], features, DBL_MAX, DBL_MAX);
    EXPECT_FALSE(s.frames[3]->flags() & PoseValid);
    // The frame keeps DBL_MAX, which fails any accuracy limit, while the log line prints -1.000000
    // for the same result.
    EXPECT_EQ(s.frames[3]->accuracy(), DBL_MAX);
    bool found = false;
    for (const LogLine& l : Models::logLines())
        found |= l.text == Vek_1_1::String(L"Frame 2 to 3 bad estimate -1.000000 > 0.002000");
    EXPECT_TRUE(found);
}
