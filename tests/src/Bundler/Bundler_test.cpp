/*
 * Tests bundle adjustment on synthetic sequences whose true poses and points are known. A typical
 * test builds a sequence, disturbs it, marks frame 0 as the anchor, runs adjust and compares the
 * result with the truth or with the state before. The small tests at the start cover the choice of
 * tables, the progress steps and input that leaves nothing to adjust. The last one goes below
 * Bundler and solves the same problem with both kinds of tables.
 */
#include "src/Bundler/Bundler.h"

#include <cmath>
#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

#include "TamLib/Models.h"
#include "src/Base/ProgressChannel.h"
#include "src/Bundler/BdlProgressCB.h"
#include "src/Bundler/BundleWindow.h"
#include "src/Bundler/Estimator.h"
#include "src/DataStructures/FrameFlag.h"
#include "tests/src/Bundler/SyntheticSequence.h"

using namespace Tamv6m2p4i30t0;
using kyrtest::SequenceOptions;
using kyrtest::SyntheticSequence;

namespace {

// Compares whole lines, so the leading blank in some messages is part of the text to match.
bool logged(const char* text)
{
    for (const LogLine& l : Models::logLines())
        if (l.text == Vek_1_1::String(text)) return true;
    return false;
}

// Sets the progress status for the life of the scope.
struct StatusScope {
    explicit StatusScope(int s) { setProgressStatus(s); }
    // Resets the status even when an ASSERT leaves the test early; otherwise later runs in the
    // process would stop as well.
    ~StatusScope() { setProgressStatus(0); }
};

} // namespace

TEST(Bundler, TableChoiceAtSixPercentFill)
{
    // 100 times 1000 gives 100000 cells, and 6 percent of them are 6000: 5999 entries stay sparse,
    // 6000 turn dense. The two counts are not added, or 5999 and 10 would already be enough.
    EXPECT_EQ(chooseTables(100, 1000, 5999, 10), BundleTables::Sparse);
    EXPECT_EQ(chooseTables(100, 1000, 6000, 10), BundleTables::Dense);
    // Either of the two counts can reach the limit by itself.
    EXPECT_EQ(chooseTables(100, 1000, 10, 6000), BundleTables::Dense);
}

TEST(Bundler, ProgressStepsPosted)
{
    std::set<unsigned> steps;
    // The index k counts from 0 and the steps from 1, hence the k + 1.
    for (unsigned k = 0; k < 200; ++k)
        if (BdlProgressCB::posts(k, 200)) steps.insert(k + 1);
    std::set<unsigned> expected;
    // Out of 200 steps the first ten, then each tenth, and the last nine (192 to 200) are posted.
    // The set absorbs the overlaps at 10 and 200.
    for (unsigned s = 1; s <= 10; ++s) expected.insert(s);
    for (unsigned s = 10; s <= 200; s += 10) expected.insert(s);
    for (unsigned s = 192; s <= 200; ++s) expected.insert(s);
    EXPECT_EQ(steps, expected);
    EXPECT_TRUE(BdlProgressCB::shows(10));
    EXPECT_FALSE(BdlProgressCB::shows(0));
    EXPECT_FALSE(BdlProgressCB::shows(15));
}

TEST(Bundler, NothingToAdjust)
{
    SyntheticSequence s;
    Bundler b;
    std::vector<Bundler::FramePtr> none;
    std::vector<Bundler::TargetPtr> targets(s.targets.begin(), s.targets.end());
    // An empty frame list and a missing sequence share the code 27; input that is there but
    // unusable gives 1 below.
    EXPECT_EQ(resultNumber(b.adjust(&s.seq, none, targets)), 27);
    EXPECT_EQ(resultNumber(b.adjust(nullptr)), 27);

    // Clearing the flags takes away PoseValid, so no frame is left to adjust.
    for (const auto& f : s.frames) f->flags(0);
    EXPECT_EQ(resultNumber(b.adjust(&s.seq)), 1);
    EXPECT_TRUE(logged(" Frames and target number not ok"));

    // A fresh sequence, because the frames of the first one are now unusable and would hide the
    // check on the features.
    SyntheticSequence t;
    for (int i = 0; i < t.opt.frames; ++i)
        for (int j = 0; j < t.opt.targets; ++j) t.feature(i, j)->flags(0x10);
    EXPECT_EQ(resultNumber(b.adjust(&t.seq)), 1);
    EXPECT_TRUE(logged(" Feature 3d not OK"));
}

// Adjust reorders the caller's own lists: fixed entries come first and unusable ones last, which
// lets the solver treat the fixed ones as a leading block.
TEST(Bundler, SortsFramesAndTargets)
{
    SyntheticSequence s;
    s.frames[0]->flags(0);
    s.frames[3]->flags(PoseValid | BundleAnchor);
    s.targets[5]->flags(0x1 | TargetFlag::GivenMarker);
    s.targets[6]->flags(0x1 | TargetFlag::Fixed);
    s.targets[7]->flags(0);
    // Handed over backwards, so the sequence order found afterwards must come from the sorting.
    std::vector<Bundler::FramePtr> frames(s.frames.rbegin(), s.frames.rend());
    std::vector<Bundler::TargetPtr> targets(s.targets.begin(), s.targets.end());
    Bundler b;
    // The order is settled before the solving, so one iteration is enough.
    b.maxIterations(1);
    EXPECT_EQ(resultNumber(b.adjust(&s.seq, frames, targets)), 0);
    EXPECT_EQ(frames.front().get(), s.frames[3].get());
    // Behind the anchor the usable frames stand in sequence order, so frame 1 follows frame 3.
    EXPECT_EQ(frames[1].get(), s.frames[1].get());
    EXPECT_EQ(frames.back().get(), s.frames[0].get());
    // A Fixed target goes before a GivenMarker one, although it was behind it in the list.
    EXPECT_EQ(targets[0].get(), s.targets[6].get());
    EXPECT_EQ(targets[1].get(), s.targets[5].get());
    EXPECT_EQ(targets.back().get(), s.targets[7].get());
}

TEST(Bundler, FixedObjectsKeepTheirValues)
{
    SequenceOptions o;
    o.fraction3d = 1.0;
    o.depthNoise = 0.001;
    o.noise = 1e-4;
    SyntheticSequence s(o);
    s.perturbAll(1, 0.003, 0.01, 0.01, 9);
    s.frames[0]->flags(PoseValid | BundleAnchor);
    s.targets[2]->flags(0x1 | TargetFlag::GivenMarker);
    s.targets[2]->accuracy(3.0);
    // Taken after the disturbance: what must stay is the value at the start of the run, not the
    // true one.
    const Vek_1_1::Vec3d<double> fixedTarget = s.targets[2]->position();
    const Vek_1_1::Vec3d<double> fixedFrame = s.frames[0]->position();
    Bundler b;
    b.updateTargetAccuracy(false);
    ASSERT_EQ(resultNumber(b.adjust(&s.seq)), 0);
    // Without an iteration the unchanged values below would prove nothing.
    EXPECT_GT(b.iterations(), 0u);
    // Compared without a tolerance, so a fixed value may not even pick up rounding.
    EXPECT_EQ(s.targets[2]->position(), fixedTarget);
    EXPECT_EQ(s.targets[2]->accuracy(), 3.0);
    EXPECT_EQ(s.frames[0]->position(), fixedFrame);
    for (int j = 0; j < o.targets; ++j) {
        if (j != 2) {
            // With the accuracy update switched off, the free targets keep -1.0 although their
            // positions were adjusted.
            EXPECT_EQ(s.targets[j]->accuracy(), -1.0);
        }
    }
}

TEST(Bundler, UserStopEndsTheRun)
{
    SequenceOptions o;
    o.fraction3d = 0.5;
    SyntheticSequence s(o);
    s.perturbAll(1, 0.01, 0.05, 0.05, 2);
    s.frames[0]->flags(PoseValid | BundleAnchor);
    // The stop is requested before the run begins, so it takes effect at the first chance.
    const StatusScope stop(1);
    Bundler b;
    ASSERT_EQ(resultNumber(b.adjust(&s.seq)), 0);
    EXPECT_EQ(b.stopReason(), static_cast<unsigned>(StopByUser));
    // A user stop is no failure: one iteration is finished, and adjust returns 0.
    EXPECT_EQ(b.iterations(), 1u);
}

// A failure inside the run (here the sequence's change hook, called when the
// intermediate poses are shown) is logged; the frames go back to their start
// and nothing is written back.
TEST(Bundler, FailureInsideTheRunIsLoggedAndUndone)
{
    SequenceOptions o;
    o.frames = 12;
    o.targets = 150;
    o.noise = 0.3 / 500.0;
    o.seed = 11;
    SyntheticSequence s(o);
    s.perturbAll(1, 0.2, 1.0, 1.0, 4);  // far off: the run reaches its tenth iteration
    s.frames[0]->flags(PoseValid | BundleAnchor);
    std::vector<Vek_1_1::Mat4d<double>> start;
    // Recorded after the disturbance, since that is the state the run has to go back to.
    for (const auto& f : s.frames) start.push_back(f->rotation());
    const double startRms = s.reprojectionRms();
    int shown = 0;
    s.seq.changedHook([&](Frame*) {
        // Counts before throwing, so the check below can tell a failure in the hook from a run
        // that never got there.
        ++shown;
        throw std::runtime_error("display went away");
    });
    // Makes sure that the message found later comes from this run.
    Models::clearLog();
    Bundler b;
    (void)b.adjust(&s.seq); // the run fails on purpose: what it left is checked below
    ASSERT_EQ(shown, 1) << "the run must reach its first display of intermediate poses";
    EXPECT_TRUE(logged("Bundle adjustment failed: display went away"));
    EXPECT_EQ(b.iterations(), 0u) << "the result record is cleared";
    // Back at the start up to the rounding of the pose's round trip through the solver's unknowns.
    for (std::size_t i = 0; i < s.frames.size(); ++i) {
        const Vek_1_1::Mat4d<double> now = s.frames[i]->rotation();
        for (int k = 0; k < 16; ++k) ASSERT_NEAR(now[k], start[i][k], 1e-12) << "frame " << i << " entry " << k;
    }
    // The bound is relative to the starting error, because the restored poses carry a little
    // rounding.
    EXPECT_NEAR(s.reprojectionRms(), startRms, 1e-9 * startRms);
}

// A synthetic sequence with noisy observations and a perturbed start is
// refined to the noise floor: the reprojection RMS reaches the noise level
// and poses and points come close to the truth.
TEST(Bundler, SyntheticSequenceReachesTheNoiseFloor)
{
    // One small case that fills the dense tables and one long chain that is sparse. Each has its
    // own bounds, as errors add up along the chain.
    struct Case {
        const char* name;
        int frames, targets;
        double path, radius;
        BundleTables tables;
        // RMS bounds of the errors against the truth; the long sparse chain
        // with one fixed frame drifts along its 40 units of path.
        double position, rotation, point;
    } cases[] = {
        {"dense", 12, 150, 1.2, 0.0, BundleTables::Dense, 0.01, 2e-3, 0.02},
        {"sparse", 200, 2000, 40.0, 1.0, BundleTables::Sparse, 0.04, 4e-3, 0.03},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SequenceOptions o;
        o.frames = c.frames;
        o.targets = c.targets;
        o.pathLength = c.path;
        o.viewRadius = c.radius;
        // Observations are in units of the focal length, here 500 pixels: 0.3 / 500 = 0.0006.
        o.noise = 0.3 / 500.0;  // 0.3 pixel
        o.fraction3d = 0.3;
        o.depthNoise = 0.001;
        o.seed = 11;
        SyntheticSequence s(o);
        // Measured before the disturbance, so it holds the noise alone and serves as the yardstick
        // for the result.
        const double truthRms = s.reprojectionRms();
        s.perturbAll(1, 0.01, 0.05, 0.05, 4);
        s.frames[0]->flags(PoseValid | BundleAnchor);
        const double startRms = s.reprojectionRms();

        Bundler b;
        ASSERT_EQ(resultNumber(b.adjust(&s.seq)), 0);
        // The kind of tables is picked inside adjust, so this also checks the choice on real
        // counts.
        EXPECT_EQ(b.tables(), c.tables);
        EXPECT_LT(b.iterations(), 200u);
        const double rms = s.reprojectionRms();
        double position = 0.0, rotation = 0.0, point = 0.0;
        for (int i = 0; i < c.frames; ++i) {
            position += s.positionError(i) * s.positionError(i);
            rotation += s.rotationError(i) * s.rotationError(i);
        }
        for (int j = 0; j < c.targets; ++j) point += s.targetError(j) * s.targetError(j);
        // The sums hold squared errors; dividing by the count and taking the root gives the RMS
        // that the bounds refer to.
        position = std::sqrt(position / c.frames);
        rotation = std::sqrt(rotation / c.frames);
        point = std::sqrt(point / c.targets);
        std::printf("%s: reprojection rms %.3g (truth %.3g, start %.3g), errors: position %.3g rotation %.3g point %.3g, "
                    "iterations %u\n", c.name, rms, truthRms, startRms, position, rotation, point, b.iterations());
        // Makes sure that the start was clearly worse than the noise; otherwise reaching the noise
        // level would say little.
        EXPECT_GT(startRms, 10.0 * truthRms);
        // The adjusted RMS sits at the noise level, slightly below the
        // truth's (the fit absorbs some of the noise).
        EXPECT_LT(rms, 1.01 * truthRms);
        // A lower bound as well: an error far below the noise would mean that the fit follows the
        // noise or has lost observations.
        EXPECT_GT(rms, 0.9 * truthRms);
        // The start was off by 0.087 in position and 0.017 rad in rotation (RMS).
        EXPECT_LT(position, c.position);
        EXPECT_LT(rotation, c.rotation);
        EXPECT_LT(point, c.point);
        EXPECT_LT(b.projectionError(), b.initialProjectionError());
        for (const auto& f : s.frames) EXPECT_TRUE(f->flags() & PoseValid);
    }
}

// Frames outside the selection must not move, whether the selection is a range with a step or a
// list.
TEST(Bundler, SubsequenceOfFrames)
{
    SequenceOptions o;
    o.frames = 8;
    o.fraction3d = 0.5;
    SyntheticSequence s(o);
    s.perturbAll(1, 0.005, 0.02, 0.0, 6);
    s.frames[0]->flags(PoseValid | BundleAnchor);
    Bundler b;
    // Frames 0, 2, 4, 6: the odd ones keep their perturbed poses.
    const double before = s.positionError(3);
    ASSERT_EQ(resultNumber(b.adjust(&s.seq, 0u, 7u, 2u)), 0);
    EXPECT_LT(s.positionError(4), 1e-6);
    // An exact comparison, because frame 3 takes no part in the run at all.
    EXPECT_EQ(s.positionError(3), before);
    // The frame-list form.
    s.perturbAll(1, 0.005, 0.02, 0.0, 7);
    // Frame 0 has to be in the list, since it is the anchor that holds the others in place.
    ASSERT_EQ(resultNumber(b.adjust(&s.seq, std::vector<Bundler::FramePtr>{s.frames[0], s.frames[5], s.frames[7]})), 0);
    EXPECT_LT(s.positionError(7), 1e-6);
}

TEST(Bundler, RobustRunMarksOutliers)
{
    // The same disturbed sequence is solved without and with robust weighting, so the difference
    // comes from that setting.
    for (const bool robust : {false, true}) {
        SequenceOptions o;
        o.noise = 1e-4;
        o.fraction3d = 0.5;
        SyntheticSequence s(o);
        Feature* bad = s.feature(2, 9);
        // The shift of (-0.04, 0.03) is 0.05 long, 500 times the noise of 1e-4, and so lies far
        // outside the cutoff.
        bad->positionLin({bad->positionLin().x - 0.04, bad->positionLin().y + 0.03});
        s.perturbAll(1, 0.003, 0.01, 0.01, 8);
        s.frames[0]->flags(PoseValid | BundleAnchor);
        Bundler b;
        b.robustAdjustments(robust);
        b.robustCutoff(3.5);
        // Gives the cutoff its scale for telling noise from an outlier.
        b.expectedAccuracy(Estimator::expectedAccuracy(&s.seq));
        b.markOutlier(true);
        ASSERT_EQ(resultNumber(b.adjust(&s.seq)), 0);
        // Marking is switched on in both runs, but just the robust one takes the 0x1 flag from the
        // bad feature.
        EXPECT_EQ((bad->flags() & 0x1) == 0, robust) << robust;
        if (robust) {
            EXPECT_LT(s.positionError(3), 3e-3);
            EXPECT_LT(s.targets[9]->accuracy(), Estimator::expectedAccuracy(&s.seq));
        }
    }
}

// Calls the solver directly, because Bundler would pick one kind of tables by itself and the other
// could not be compared.
TEST(Bundler, DenseAndSparseTablesAgree)
{
    SequenceOptions o;
    o.frames = 30;
    o.targets = 300;
    o.pathLength = 6.0;
    o.viewRadius = 1.0;
    o.noise = 6e-4;
    o.fraction3d = 0.3;
    SyntheticSequence s(o);
    s.perturbAll(1, 0.005, 0.02, 0.02, 3);
    BundleWindow window;
    window.frames.assign(s.frames.begin(), s.frames.end());
    // The number of leading frames held fixed; here that is frame 0, without an anchor flag.
    window.fixedFrames = 1;
    window.targets.assign(s.targets.begin(), s.targets.end());
    // The two lists are picked by different flags, 0x1 and 0x4, so a feature that has both is in
    // both lists.
    window.load(s.seq.features().featuresOf([](Feature* f) { return (f->flags() & 0x1) != 0; }),
                s.seq.features().featuresOf([](Feature* f) { return (f->flags() & 0x4) != 0; }));
    // Two copies are needed because solveBundle writes its result into the problem; the second run
    // would otherwise begin at the first one's solution.
    BundleProblem dense = window.problem, sparse = window.problem;
    LevenbergMarquardtParameter parameter;
    parameter.maxIterations = 20;
    const BundleOutcome d = solveBundle(dense, parameter, BundleTables::Dense);
    const BundleOutcome p = solveBundle(sparse, parameter, BundleTables::Sparse);
    // Checked first, because two runs that failed alike would also agree.
    ASSERT_GT(d.solverResult, 0);
    EXPECT_EQ(p.tables, BundleTables::Sparse);
    // The same number of iterations shows that both took the same path, not just that they ended
    // close together.
    EXPECT_EQ(d.info[InfoIterations], p.info[InfoIterations]);
    // Sums built in another order differ in their last digits, so the comparison is relative and
    // not exact.
    EXPECT_NEAR(d.info[InfoFinalError], p.info[InfoFinalError], 1e-9 * d.info[InfoFinalError]);
    for (int i = 0; i < o.frames; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(dense.frames[i].position[k], sparse.frames[i].position[k], 1e-8);
}
