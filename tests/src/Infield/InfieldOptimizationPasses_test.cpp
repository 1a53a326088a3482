// The frame-wise and the x/y shift optimisation on the simulated in-field
// capture, whose scanner holds the truth drifted by a symmetric y rotation
// of 2 mrad and a relative x translation of 0.3 mm (and the in-field set's
// pattern drift, which the camera fits do not see). The x pass starts from
// the drifted calibration and is scored against the truth, at one and at
// eight threads: once with the drift injected through the in-field
// corrections applied to the truth, once with the simulator's own drift,
// which turns and moves the cameras in the same way, so the pass finds the
// correction that undoes it: minus the injected pair.
#include "src/Infield/InfieldOptimizationPasses.h"

#include "src/Infield/InFieldCalibrationReliability.h"
#include "src/Infield/InfieldCorrespondences.h"

#include "src/DataStructures/DeclaredAttr.h"

#include "tests/support/InfieldCapture.h"
#include "tests/support/InfieldFieldCapture.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <filesystem>

namespace {

using Passes = InfieldOptimizationPasses;
using Step = InfieldCalibrationOptimizationStep;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;
namespace fs = std::filesystem;

// Radians and metres. The limits below scale with these two values, so a tenth means 0.2 mrad and
// 0.03 mm. The simulator's own drift is scored against the same pair, so changing a number here
// without changing the simulated drift breaks that test.
constexpr double kInjectedRotation = 0.002, kInjectedShift = 0.0003;

// One steady frame per target distance (0.25 to 0.43 m), as the loop keeps them.
const infield_test::FieldCapture& fieldCapture()
{
    // Built on the first call and then shared by the tests of this program, since making the
    // capture is the common groundwork. It is const: a test that needs a different frame copies
    // one into a record of its own.
    static const infield_test::FieldCapture capture = [] {
        scratch_test::ScratchFolder scratch("passess7");
        sim::InfieldPlan plan = sim::InfieldPlan::full();
        // With no transit or blurred frames and one steady frame per target, the capture has ten
        // frames, the number the x pass test asserts before it counts lines.
        plan.transitFrames = 0;
        plan.steadyFrames = 1;
        plan.blurredFrames = 0;
        return infield_test::makeFieldCapture(plan, scratch.path(), 0.05, {"steady"});
    }();
    return capture;
}

std::vector<Step*> records(const Tam::AttrContainer& c)
{
    // The pointers are borrowed from the container and must not outlive it. An entry of another
    // type stays in the list as null, so a caller can notice it instead of silently getting a
    // shorter list.
    std::vector<Step*> out;
    for (const auto& f : c.fields()) out.push_back(dynamic_cast<Step*>(f.container.get()));
    return out;
}

// In the result, x is the shift in metres and y the rotation in radians, for both kinds of pass.
// The container is kept beside it so that the diagnostics can be read after the run.
struct Pass {
    Vek_1_1::SVec2d<double> result;
    SmartPtr<Tam::AttrContainer> out;
};

Pass pass(const VgCaptureCalibration& start, int threads, bool x)
{
    // The limit holds while this object lives, so it has to be created before the pass and stay in
    // scope until the pass returns. It is an upper bound: 8 allows up to eight threads, 1 makes
    // the run serial.
    const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
    Pass p;
    // The pass writes its diagnostics into a container the caller supplies and refuses a null one,
    // so it is created and initialised first.
    p.out = SmartPtr<Tam::AttrContainer>(new Tam::AttrContainer());
    p.out->init();
    const auto& c = fieldCapture();
    // The last flag picks the axis: true seeks an x shift with a y rotation, false a y shift with
    // an x rotation.
    p.result = Passes::doTransShiftOptimization(start, c.record, String(L""), String(L"OV-02123456"), p.out, x);
    return p;
}

Pass xPass(const VgCaptureCalibration& start, int threads) { return pass(start, threads, true); }

// A difference of two centres, so a translation common to both cameras cancels and what remains is
// their relative x position, which the shift corrects.
double baselineX(const VgCaptureCalibration& k) { return k.calibration(21)->center()[0] - k.calibration(20)->center()[0]; }

} // namespace

TEST(InfieldOptimizationPasses, XPassRecoversTheInjectedShiftAndRotationAtAnyThreadCount)
{
    const auto& c = fieldCapture();
    ASSERT_EQ(c.record.frames.size(), 10u);
    // The truth drifted through the corrections: the pass should find (0.3 mm, 2 mrad).
    const VgCaptureCalibration start = getCorrectedCalibration(c.truth, 0.0, -kInjectedRotation, -kInjectedShift, 0.0);
    const Pass eight = xPass(start, 8);
    // The pass returns the shift first, while getCorrectedCalibration takes the rotations before
    // the shifts. That is why the two values change places when they are applied below.
    const double shift = eight.result.x, rotation = eight.result.y;
    std::printf("x pass: shift %.4f mm, y rotation %.4f mrad (injected %.1f mm, %.1f mrad)\n", 1e3 * shift, 1e3 * rotation,
                1e3 * kInjectedShift, 1e3 * kInjectedRotation);
    EXPECT_NEAR(shift, kInjectedShift, 0.1 * kInjectedShift);
    EXPECT_NEAR(rotation, kInjectedRotation, 0.1 * kInjectedRotation);

    // Applied to the drifted calibration, the pair brings the infrared
    // cameras back to the truth.
    const VgCaptureCalibration corrected = getCorrectedCalibration(start, 0.0, rotation, shift, 0.0);
    for (int ch : {20, 21}) {
        const double before = infield_test::rotationError(*start.calibration(ch), *c.truth.calibration(ch));
        const double after = infield_test::rotationError(*corrected.calibration(ch), *c.truth.calibration(ch));
        // Distance between the centres in all three axes, so an error along y or z counts as well
        // as one along x.
        const double moved = cv::norm(corrected.calibration(ch)->center() - c.truth.calibration(ch)->center());
        std::printf("camera %d: orientation error %.4f mrad before, %.4f mrad after; centre %.4f mm off\n", ch,
                    1e3 * before, 1e3 * after, 1e3 * moved);
        EXPECT_LT(after, 0.1 * kInjectedRotation) << "camera " << ch;
        // At most 0.015 mm per camera. Two cameras off by that much in opposite directions would
        // give 0.03 mm, which is the limit for the baseline below.
        EXPECT_LT(moved, 0.05 * kInjectedShift) << "camera " << ch;
    }
    const double before = baselineX(start) - baselineX(c.truth), after = baselineX(corrected) - baselineX(c.truth);
    std::printf("baseline x error %.4f mm before, %.4f mm after\n", 1e3 * before, 1e3 * after);
    EXPECT_LT(std::abs(after), 0.1 * kInjectedShift);

    // The same start on one thread. Parallel work may add up in another order and round
    // differently, so the results are compared within 1e-9 (a millionth of a millimetre for the
    // shift) and not for equality.
    const Pass one = xPass(start, 1);
    std::printf("1 thread: shift %.12f mm, rotation %.12f mrad; differences %.3g, %.3g\n", 1e3 * one.result.x,
                1e3 * one.result.y, one.result.x - shift, one.result.y - rotation);
    EXPECT_NEAR(one.result.x, shift, 1e-9);
    EXPECT_NEAR(one.result.y, rotation, 1e-9);

    // The diagnostics: 13 trials in shift order, each record stamped with its
    // shift; two centre searches, the second one the result.
    for (const Pass* p : {&eight, &one}) {
        auto* sweep = p->out->getField(String(L"shifting_yRot"));
        auto* centre = p->out->getField(String(L"CenterPtSearch_yRot"));
        // Both fields are dereferenced next, so a missing one has to end the test here. The x pass
        // names its fields after the rotation it fits, hence yRot.
        ASSERT_TRUE(sweep && centre);
        const auto trials = sweep->fields();
        ASSERT_EQ(trials.size(), 13u);
        for (std::size_t i = 0; i < trials.size(); ++i) {
            EXPECT_EQ(trials[i].flags, 16u);
            for (const Step* s : records(*trials[i].container)) {
                ASSERT_TRUE(s);
                // The trials run from -1 mm (i = 0) to 0.8 mm (i = 12) in steps of 0.15 mm. The
                // injected 0.3 mm falls between trial 8 (0.2 mm) and trial 9 (0.35 mm), so picking
                // the best trial could not meet the 0.03 mm tolerance at 0.2 or 0.35 mm; the
                // centre search has to interpolate.
                EXPECT_DOUBLE_EQ(s->xTranslationRel(), -0.001 + 0.00015 * static_cast<double>(i)) << "trial " << i;
            }
        }
        const auto searches = centre->fields();
        ASSERT_EQ(searches.size(), 2u);
        const auto* all = dynamic_cast<InfieldCalibrationTransShiftOptimization*>(searches[0].container.get());
        const auto* kept = dynamic_cast<InfieldCalibrationTransShiftOptimization*>(searches[1].container.get());
        ASSERT_TRUE(all && kept);
        EXPECT_EQ(all->directions().size(), 10u) << "one line per frame";
        // The second search may drop lines of the first but not add any.
        EXPECT_LE(kept->directions().size(), all->directions().size());
        // A line weighs the inverse of its frame's pose RMS: 1 / 0.05 = 20.
        for (std::size_t k = 0; k < all->weights().size(); ++k) EXPECT_DOUBLE_EQ(all->weights()[k], 20.0);
        for (std::size_t t = 0; t < trials.size(); ++t) {
            const auto a = records(*trials[t].container);
            const auto b = records(*one.out->getField(String(L"shifting_yRot"))->fields()[t].container);
            // Compares record counts trial by trial with the one-thread run, so a record lost or
            // doubled by parallel work shows up even when the result still agrees.
            ASSERT_EQ(a.size(), b.size()) << "trial " << t;
        }
    }
}

TEST(InfieldOptimizationPasses, XPassRecoversTheSimulatorsDriftAndFlattensEveryFrame)
{
    const auto& c = fieldCapture();
    // Here the start is the simulated scanner's own calibration, not one derived from the truth
    // with getCorrectedCalibration.
    const Pass eight = xPass(c.device, 8);
    std::printf("x pass on the simulator's drift: shift %.4f mm, y rotation %.4f mrad (injected %.1f mm, %.1f mrad)\n",
                1e3 * eight.result.x, 1e3 * eight.result.y, 1e3 * kInjectedShift, 1e3 * kInjectedRotation);
    // The correction undoes the drift.
    EXPECT_NEAR(eight.result.x, -kInjectedShift, 0.1 * kInjectedShift);
    // Negative, unlike in the test above: there the drift was applied with minus signs and the
    // correction was positive, here the drift itself is positive.
    EXPECT_NEAR(eight.result.y, -kInjectedRotation, 0.1 * kInjectedRotation);
    const VgCaptureCalibration corrected = getCorrectedCalibration(c.device, 0.0, eight.result.y, eight.result.x, 0.0);
    for (int ch : {20, 21}) {
        const double after = infield_test::rotationError(*corrected.calibration(ch), *c.truth.calibration(ch));
        std::printf("camera %d: orientation error %.4f mrad after\n", ch, 1e3 * after);
        EXPECT_LT(after, 0.1 * kInjectedRotation) << "camera " << ch;
    }
    std::printf("baseline x error %.4f mm before, %.4f mm after\n", 1e3 * (baselineX(c.device) - baselineX(c.truth)),
                1e3 * (baselineX(corrected) - baselineX(c.truth)));
    // The same frames are analysed with both calibrations, so a change in the plane distances
    // comes from the correction alone.
    const auto before = InFieldCalibrationReliability::analyseRMS(c.record, c.device, {});
    const auto after = InFieldCalibrationReliability::analyseRMS(c.record, corrected, {});
    for (const auto& [key, e] : after.planeStats) {
        // The lookup by frame key throws if the first analysis lacks a frame that the second one
        // has, so both must cover the same frames.
        const double was = before.planeStats.at(key).second.mean(), is = e.second.mean();
        std::printf("frame %d at %.3f m: mean plane distance %.4f mm before, %.4f mm after\n", key, e.first, 1e3 * was,
                    1e3 * is);
        // The mean is signed, and a plane may lie on either side, so its size is what is limited,
        // to 0.05 mm.
        EXPECT_LT(std::abs(is), 0.05e-3) << "frame " << key;
    }
}

TEST(InfieldOptimizationPasses, YPassRecoversAnInjectedVerticalShiftAndXRotation)
{
    const auto& c = fieldCapture();
    constexpr double kX = 0.001, kShift = 0.0002;
    // The corrections are x rotation, y rotation, x shift, y shift. This case fills the first and
    // last, the x pass the middle two. Minus signs again make the expected result positive.
    const VgCaptureCalibration start = getCorrectedCalibration(c.truth, -kX, 0.0, 0.0, -kShift);
    const Pass y = pass(start, 8, false);
    std::printf("y pass: shift %.4f mm, x rotation %.4f mrad (injected %.1f mm, %.1f mrad)\n", 1e3 * y.result.x,
                1e3 * y.result.y, 1e3 * kShift, 1e3 * kX);
    EXPECT_NEAR(y.result.x, kShift, 0.1 * kShift);
    EXPECT_NEAR(y.result.y, kX, 0.1 * kX);
    // Asserted first because the loop dereferences the field. The y pass names its fields after
    // the x rotation.
    ASSERT_TRUE(y.out->getField(String(L"shifting_xRot")));
    for (const auto& trial : y.out->getField(String(L"shifting_xRot"))->fields())
        for (const Step* s : records(*trial.container)) EXPECT_EQ(s->xTranslationRel(), 0.0) << "the y pass stamps y";
    ASSERT_TRUE(y.out->getField(String(L"CenterPtSearch_xRot")));
}

TEST(InfieldOptimizationPasses, FrameWiseRecordsPerFrameInKeyOrder)
{
    const auto& c = fieldCapture();
    scratch_test::ScratchFolder scratch("framewise");
    InFieldCalibrationDataAll record;
    record.boardMarkers = c.record.boardMarkers;
    // Three frames filed under keys 30, 10, 20 (in that order), and one with 9 dots.
    record.frames.emplace(30, c.record.frames.at(7));
    // The keys are unrelated to the positions in the capture, so a result sorted by key cannot be
    // mistaken for one in order of insertion or of distance.
    record.frames.emplace(10, c.record.frames.at(0));
    record.frames.emplace(20, c.record.frames.at(4));
    InFieldCalibrationDataFrame few = c.record.frames.at(2);
    // The three lists describe the same dots by index and have to be cut to the same length.
    few.dots0.resize(9), few.dots1.resize(9), few.dotsProj.resize(9);
    record.frames.emplace(15, few);

    const fs::path log = scratch.path() / "frames.log";
    // Starts with a stale entry, so that the empty list expected at the end proves the call clears
    // it.
    std::vector<int> outliers{99};
    const SmartPtr<Tam::ArrayContainer> result =
        Passes::doFrameWiseOptimization(c.device, record, String(log.wstring()), String(L"OV-1"), outliers);
    ASSERT_TRUE(result);
    const auto fields = result->fields();
    ASSERT_EQ(fields.size(), 3u) << "the frame with 9 dots does not fit";
    const int order[] = {10, 20, 30};
    for (int i = 0; i < 3; ++i) {
        const auto& f = record.frames.at(order[i]);
        const double d = cv::norm(f.tvec);
        // %g keeps six significant digits and drops trailing zeros, so a distance of exactly 0.25
        // m would be named accumulated_0.25.
        EXPECT_EQ(fields[static_cast<std::size_t>(i)].name, String::format(L"accumulated_%g", d));
        EXPECT_EQ(fields[static_cast<std::size_t>(i)].flags, 16u);
        const auto* s = dynamic_cast<const Step*>(fields[static_cast<std::size_t>(i)].container.get());
        ASSERT_TRUE(s);
        // The record carries the frame's own index, not the key it was filed under.
        EXPECT_EQ(s->frameIndices(), KyrInfield::Ints{f.frameIndex});
        ASSERT_EQ(s->rmsBefore().size(), 1u);
        ASSERT_EQ(s->rmsAfter().size(), 1u);
        EXPECT_LT(s->rmsAfter()[0], 0.5 * s->rmsBefore()[0]) << "the fit removes most of the drift's error";
        EXPECT_EQ(s->poseRMS(), KyrInfield::Doubles{0.05});
        EXPECT_EQ(s->totalNumberTriangulatedPts(), static_cast<int>(f.dots0.size()));
        EXPECT_NEAR(s->distance()[0], d, 1e-9);
        // The correction of the drift's y rotation, as seen by a frame alone
        // (the rotation also takes up the baseline error, more of it the
        // nearer the frame): minus the drift's sense.
        EXPECT_LT(s->ySymmRotation(), -1e-3);
        EXPECT_EQ(s->xTranslationRel(), 0.0) << "a rotation-only fit";
    }
    EXPECT_TRUE(outliers.empty()) << "all ratios are 0 with no translation fitted; the list is emptied first";
    EXPECT_TRUE(fs::exists(log));

    InFieldCalibrationDataAll none;
    outliers = {1, 2};
    // Without frames the call still returns a container, an empty one, and clears the list again.
    EXPECT_EQ(Passes::doFrameWiseOptimization(c.device, none, String(L""), String(L""), outliers)->fields().size(), 0u);
    EXPECT_TRUE(outliers.empty());
}

TEST(InfieldOptimizationPasses, ShiftPassRefusesBadInput)
{
    const auto& c = fieldCapture();
    // The empty braces give a null output container.
    EXPECT_THROW(Passes::doTransShiftOptimization(c.device, c.record, String(L""), String(L""), {}, true),
                 std::invalid_argument);
    InFieldCalibrationDataAll record;
    record.boardMarkers = c.record.boardMarkers;
    InFieldCalibrationDataFrame f = c.record.frames.at(0);
    // One such frame is enough to refuse the whole record, although the second frame is usable:
    // the weight would be 1 / 0.
    f.poseRMS = 0.0;
    record.frames.emplace(0, f);
    record.frames.emplace(1, c.record.frames.at(5));
    SmartPtr<Tam::AttrContainer> out(new Tam::AttrContainer());
    out->init();
    EXPECT_THROW(Passes::doTransShiftOptimization(c.device, record, String(L""), String(L""), out, false),
                 std::invalid_argument)
        << "a pose RMS of 0 has no line weight";

    // No frames: 13 empty trials, no lines, both searches at (0, 0).
    SmartPtr<Tam::AttrContainer> empty(new Tam::AttrContainer());
    empty->init();
    const auto r = Passes::doTransShiftOptimization(c.device, InFieldCalibrationDataAll(), String(L""), String(L""), empty, false);
    // Exact equality is meant: with no lines nothing is computed that could round.
    EXPECT_EQ(r, (Vek_1_1::SVec2d<double>{0.0, 0.0}));
    ASSERT_TRUE(empty->getField(String(L"shifting_xRot")));
    EXPECT_EQ(empty->getField(String(L"shifting_xRot"))->fields().size(), 13u);
    ASSERT_TRUE(empty->getField(String(L"CenterPtSearch_xRot")));
    EXPECT_EQ(empty->getField(String(L"CenterPtSearch_xRot"))->fields().size(), 2u);
}
