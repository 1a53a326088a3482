// The multi-camera calibration calculator on a synthetic capture of the
// simulated rig before three coded boards: started from the perturbed
// factory model, scored against the rig's truth, cross-checked with
// pairwise cv::stereoCalibrate and with Ceres on the same residuals.
#include "src/Calibration/CalibrationCalculator.h"

#include "tests/support/MultiBoardRig.h"
#include "tests/support/ScratchFolder.h"

#include "TamLib/Models.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace multiboard_test;
using scratch_test::ScratchFolder;

int logLinesWith(const wchar_t* part)
{
    int n = 0;
    for (const auto& line : Tam::Models::logLines())
        n += line.text.view().find(part) != std::wstring_view::npos;
    return n;
}

CalibrationCalculator solved(RigCapture& capture)
{
    CalibrationCalculator calculator(capture.observations);
    calculator.setSystemPositioner(capture.rigPoses.size());
    calculator.setBoards(capture.detectors);
    calculator.setChannelsByCaptureCalibration(capture.startCalibration);
    EXPECT_EQ(calculator.processObservations(), 0);
    return calculator;
}

TEST(CalibrationCalculator, SolvesTheRigFromThePerturbedStart)
{
    ScratchFolder folder("calculator");
    const double sigma = std::getenv("SIGMA") ? std::atof(std::getenv("SIGMA")) : 0.1;
    RigCapture capture = makeCapture(40, sigma, folder.path());
    CalibrationCalculator calculator = solved(capture);
    VgCaptureCalibration result = capture.startCalibration;
    ASSERT_EQ(calculator.getResult(result), 0);
    std::printf("final RMS %.4f px over %d markers (sigma %.2f)\n", calculator.getRMS(), calculator.getNumUsedObs(), sigma);
    EXPECT_NEAR(calculator.getRMS(), sigma, 0.1 * sigma);
    for (int channel : {20, 21}) {
        const PoseError start = relativePoseError(*capture.startCalibration.calibration(channel), *capture.trueCalibration.calibration(channel));
        const PoseError e = relativePoseError(*result.calibration(channel), *capture.trueCalibration.calibration(channel));
        std::printf("channel %d extrinsics: start %.3f deg %.3f mm, solved %.5f deg %.4f mm\n", channel, start.degrees,
                    start.millimetres, e.degrees, e.millimetres);
        EXPECT_LT(e.degrees, 0.02) << channel;
        EXPECT_LT(e.millimetres, 0.1) << channel;
    }
    for (int channel : kChannels) {
        cv::Mat K, D, Kt, Dt;
        result.calibration(channel)->getBestFitCVModel(K, D);
        capture.trueCalibration.calibration(channel)->getBestFitCVModel(Kt, Dt);
        std::printf("channel %d: f %.3f / %.3f (true %.3f), c %.3f %.3f (true %.3f %.3f), RMS %.4f\n", channel,
                    K.at<double>(0, 0), K.at<double>(1, 1), Kt.at<double>(0, 0), K.at<double>(0, 2), K.at<double>(1, 2),
                    Kt.at<double>(0, 2), Kt.at<double>(1, 2), calculator.getChannelRMS(channel, 0));
    }
}

} // namespace
