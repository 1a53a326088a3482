// The correspondence update re-triangulates the simulator's board dots with
// the reconstructor and keeps the frames with enough dots on the board; the
// corrected calibration applies fixed corrections in their order.
#include "src/Infield/InfieldCorrespondences.h"

#include "src/Infield/CalibrationModifiers.h"
#include "tests/support/InfieldCapture.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

namespace {

using namespace infield_test;

// Moves the board along its normal: every dot then lies `offset` from it, on
// the scanner's side for a positive offset (board z = -offset).
InFieldCalibrationDataFrame movedAlongNormal(InFieldCalibrationDataFrame frame, double offset)
{
    cv::Matx33d R;
    cv::Rodrigues(frame.rvec, R);
    const cv::Vec3d n = R * cv::Vec3d(0, 0, 1);
    cv::Mat t = frame.tvec + cv::Mat(n * offset);
    frame.tvec = t;
    return frame;
}

using Triple = std::tuple<float, float, float, float, float, float>;

Triple tripleOf(const InFieldCalibrationDataFrame& f, std::size_t k)
{
    return {f.dots0[k][0], f.dots0[k][1], f.dots1[k][0], f.dots1[k][1], f.dotsProj[k][0], f.dotsProj[k][1]};
}

} // namespace

TEST(Correspondences, FramesWithDotsOnTheBoardAreKept)
{
    const auto observed = sim::observeInfieldBoard(rigTruth(), plan(2, 300, 5));
    InFieldCalibrationDataAll input = captureRecord(observed);
    const InFieldCalibrationDataFrame base = input.frames.at(0);
    input.frames.clear();
    // Keys: 0 as observed, 1 and 2 moved by 19 mm either way, 3 and 4 by 21 mm,
    // 5 with its rotation as a matrix.
    input.frames[0] = base;
    input.frames[1] = movedAlongNormal(base, 0.019);
    input.frames[2] = movedAlongNormal(base, -0.019);
    input.frames[3] = movedAlongNormal(base, 0.021);
    input.frames[4] = movedAlongNormal(base, -0.021);
    InFieldCalibrationDataFrame matrix = base;
    cv::Mat R;
    cv::Rodrigues(base.rvec, R);
    matrix.rvec = R;
    input.frames[5] = matrix;
    input.frames[5].mappedKey = 5;

    Reconstructor_laserdots_3D reconstructor;
    InFieldCalibrationDataAll output;
    output.frames[9] = base;  // replaced
    updateCorrespondences(reconstructor, trueCalibration(), input, output, false);
    ASSERT_EQ(output.frames.size(), 4u);
    for (int key : {0, 1, 2, 5}) ASSERT_EQ(output.frames.count(key), 1u) << key;

    const InFieldCalibrationDataFrame& kept = output.frames.at(0);
    std::printf("kept %zu of %zu dots\n", kept.dots0.size(), base.dots0.size());
    EXPECT_GT(kept.dots0.size(), base.dots0.size() * 9 / 10);
    ASSERT_EQ(kept.dots1.size(), kept.dots0.size());
    ASSERT_EQ(kept.dotsProj.size(), kept.dots0.size());
    // Entry k of the three lists is one observed dot.
    std::map<Triple, int> observedDots;
    for (std::size_t k = 0; k < base.dots0.size(); ++k) observedDots[tripleOf(base, k)] = static_cast<int>(k);
    for (std::size_t k = 0; k < kept.dots0.size(); ++k) EXPECT_EQ(observedDots.count(tripleOf(kept, k)), 1u) << k;
    EXPECT_EQ(kept.frameIndex, base.frameIndex) << "the rest of the frame is copied";
    EXPECT_EQ(cv::norm(kept.tvec, base.tvec), 0.0);
    // The same rotation as a matrix gives the same result.
    EXPECT_EQ(output.frames.at(5).dots0, kept.dots0);
    EXPECT_EQ(output.frames.at(1).dots0.size(), kept.dots0.size());

    // Nothing in, nothing out.
    InFieldCalibrationDataAll empty;
    updateCorrespondences(reconstructor, trueCalibration(), empty, output, false);
    EXPECT_TRUE(output.frames.empty());
    EXPECT_THROW(updateCorrespondences(reconstructor, trueCalibration(), input, input, false), std::invalid_argument);
}

TEST(Correspondences, TenDotsOnTheBoardAreEnoughNineAreNot)
{
    const auto observed = sim::observeInfieldBoard(rigTruth(), plan(1, 300, 5));
    const InFieldCalibrationDataFrame base = captureRecord(observed).frames.at(0);
    Reconstructor_laserdots_3D reconstructor;
    InFieldCalibrationDataAll all, out;
    all.frames[0] = base;
    updateCorrespondences(reconstructor, trueCalibration(), all, out, false);
    ASSERT_EQ(out.frames.size(), 1u);
    const InFieldCalibrationDataFrame& found = out.frames.at(0);
    ASSERT_GE(found.dots0.size(), 12u);
    // The first 10 (or 9) of the dots the full frame kept.
    for (const auto& [count, keep] : {std::pair{10u, true}, std::pair{9u, false}}) {
        InFieldCalibrationDataAll input, output;
        InFieldCalibrationDataFrame f = base;
        f.dots0 = found.dots0, f.dots1 = found.dots1, f.dotsProj = found.dotsProj;
        f.dots0.resize(count), f.dots1.resize(count), f.dotsProj.resize(count);
        input.frames[0] = f;
        updateCorrespondences(reconstructor, trueCalibration(), input, output, false);
        EXPECT_EQ(output.frames.size(), keep ? 1u : 0u) << count;
        if (keep) {
            EXPECT_EQ(output.frames.at(0).dots0.size(), count);
        }
    }
}

TEST(CorrectedCalibration, CorrectionsApplyInTheirOrder)
{
    const VgCaptureCalibration c = trueCalibration();
    const double r = 0.002, t = 0.003;
    const VgCaptureCalibration corrected = getCorrectedCalibration(c, 0, r, t, 0);
    // By hand, y rotation first, then the x translation.
    VgCaptureCalibration step = c;
    for (const auto& [ch, s] : YSymmRotation(&c, {}).getModifiedCalibs(Eigen::VectorXd::Constant(1, r))) step.setCameraCalibration(ch, s);
    VgCaptureCalibration byHand = step;
    for (const auto& [ch, s] : TranslationModifierRel(&step, TranslationModifier::AxisX, true, {}).getModifiedCalibs(Eigen::VectorXd::Constant(1, t)))
        byHand.setCameraCalibration(ch, s);
    for (int ch : {20, 21}) EXPECT_EQ(corrected.calibration(ch)->getTrafo(), byHand.calibration(ch)->getTrafo()) << ch;
    // The baseline grows by the x translation; the input stays.
    const double before = cv::norm(c.calibration(20)->center() - c.calibration(21)->center());
    const VgCaptureCalibration longer = getCorrectedCalibration(c, 0, 0, 0.001, 0);
    EXPECT_EQ(c.calibration(20)->getTrafo(), trueCalibration().calibration(20)->getTrafo());
    EXPECT_NEAR(std::abs(cv::norm(longer.calibration(20)->center() - longer.calibration(21)->center()) - before), 0.001, 2e-5);
    // Zero corrections keep every pose.
    const VgCaptureCalibration same = getCorrectedCalibration(c, 0, 0, 0, 0);
    for (int ch : {20, 21}) EXPECT_EQ(same.calibration(ch)->getTrafo(), c.calibration(ch)->getTrafo());
}
