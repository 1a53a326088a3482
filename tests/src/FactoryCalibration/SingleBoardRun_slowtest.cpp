// The single-board factory run end to end on a played-back capture of 32
// board views (each followed by a frame with the projector on), started
// from the scanner's perturbed calibration ("factoryStart": every focal
// length 1 % short, principal points and distortion moved) and scored
// against the rig's truth: intrinsics within 1 px, the infrared baseline
// within 0.05 mm, the RMS after the bundle not above the one before it, and
// everything saved where the run says.
#include "tests/src/FactoryCalibration/SingleBoardWorld.h"

#include <cstdio>

namespace {

using namespace singleboard_test;

// The camera centre in rig coordinates, metres.
cv::Vec3d centre(const Tam::CameraSensor& s) { return -(s.rotation().t() * s.translation()); }

TEST_F(SingleBoardReplay, ThirtyTwoViewsCalibrateTheThreeCamerasWithinTheirAims)
{
    // 36 poses, of which the run takes the first 32 whose grid all three cameras find.
    const sim::SingleBoardPlan p = plan(36, 1);
    capture(p);
    const fs::path alternative = fs::path(folder) / "alternative" / "calibration.xml";
    fs::create_directories(alternative.parent_path());
    setPluginOptionValue<int>(L"NumCalibrationImages", 32);
    setPluginOptionValue<String>(L"AlternativeSaveCalibrations", String(alternative.c_str()));
    TestDevice& dev = replay();
    VgCaptureCalibration start;
    dev.getCalibration(start);
    const int calibrationsBefore = recon->calibrations;

    ASSERT_EQ(run(dev), 1);

    // The report: the verdict, the counts and the RMS values before and after the bundle.
    const auto values = report();
    EXPECT_EQ(values.at("Success"), "true");
    EXPECT_EQ(values.at("Error"), "None");
    EXPECT_EQ(values.at("ShotsTaken"), "32");
    EXPECT_EQ(values.at("Sensor"), p.settings.ident());
    EXPECT_EQ(values.at("CalibrationSavedToCamerasFolder"), "true");
    for (const char* key : {"Overall", "Color", "LeftIR", "RightIR"}) {
        const double before = std::stod(values.at(std::string("RMS") + key + "BeforeBundler"));
        const double after = std::stod(values.at(std::string("RMS") + key));
        std::printf("RMS %-7s before the bundle %.4f px, after %.4f px\n", key, before, after);
        // The bundle lowers the error of all cameras together; the fixed colour
        // camera may give a little of its own to the frames' common fit.
        if (std::string(key) == "Overall") {
            EXPECT_LE(after, before) << key;
        }
        EXPECT_LE(after, 0.1) << key << ": \"RMS values are good!\"";
    }
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(std::find_if(boxes.begin(), boxes.end(), [](const std::string& b) { return b.rfind("RMS values are good!", 0) == 0; }),
              boxes.end());

    // Against the truth.
    const sim::RigTruth truth = sim::makeRigTruth(p.settings.rig);
    VgCaptureCalibration result;
    dev.getCalibration(result);
    const std::pair<int, std::shared_ptr<const Tam::CameraSensorSimpleCV>> cameras[] = {
        {10, truth.rig.color}, {20, truth.rig.ir0}, {21, truth.rig.ir1}};
    for (const auto& [channel, trueCamera] : cameras) {
        const cv::Matx33d& Kt = trueCamera->cameraMatrix();
        for (const auto* held : {&start, &result}) {
            cv::Mat K, D;
            ASSERT_TRUE(held->calibration(channel));
            held->calibration(channel)->getBestFitCVModel(K, D);
            const double dfx = K.at<double>(0, 0) - Kt(0, 0), dfy = K.at<double>(1, 1) - Kt(1, 1);
            const double dcx = K.at<double>(0, 2) - Kt(0, 2), dcy = K.at<double>(1, 2) - Kt(1, 2);
            std::printf("channel %d %s: fx %+.3f fy %+.3f cx %+.3f cy %+.3f px from the truth\n", channel,
                        held == &start ? "start " : "result", dfx, dfy, dcx, dcy);
            if (held == &result) {
                EXPECT_LT(std::abs(dfx), 1.0) << channel;
                EXPECT_LT(std::abs(dfy), 1.0) << channel;
                EXPECT_LT(std::abs(dcx), 1.0) << channel;
                EXPECT_LT(std::abs(dcy), 1.0) << channel;
            }
        }
    }
    const double trueBaseline = cv::norm(centre(*truth.rig.ir0) - centre(*truth.rig.ir1));
    const double baseline = cv::norm(centre(*result.calibration(20)) - centre(*result.calibration(21)));
    const double startBaseline = cv::norm(centre(*start.calibration(20)) - centre(*start.calibration(21)));
    std::printf("IR baseline %.4f mm, truth %.4f mm (start %.4f mm): error %.4f mm\n", baseline * 1e3,
                trueBaseline * 1e3, startBaseline * 1e3, (baseline - trueBaseline) * 1e3);
    EXPECT_LT(std::abs(baseline - trueBaseline), 0.05e-3);
    // The colour camera is the fixed reference of the rig.
    EXPECT_LT(cv::norm(result.calibration(10)->translation()), 1e-12);
    EXPECT_LT(cv::norm(cv::Mat(result.calibration(10)->rotation()), cv::Mat(cv::Matx33d::eye())), 1e-12);

    // Saved into the run folder, the device's file (after the replace question), the alternative path and the reconstructor.
    const fs::path runDir = runFolder();
    EXPECT_TRUE(fs::exists(runDir / (p.settings.ident() + "_CameraCalibration.xml")));
    EXPECT_TRUE(fs::exists(runDir / "camCalib.seq"));
    EXPECT_TRUE(fs::exists(runDir / "camCalib.qvr"));
    EXPECT_TRUE(fs::exists(runDir / "calibParams.yml")) << "the board file beside the recording";
    for (const char* channel : {"10", "20", "21"}) EXPECT_TRUE(fs::exists(runDir / channel / "TableBased.csv")) << channel;
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find("already exists. Do you want to replace it ?"), std::string::npos);
    VgCaptureCalibration saved;
    ASSERT_TRUE(saved.loadFile(dev.getCaptureDeviceFile()));
    cv::Mat Ks, Ds, Kr, Dr;
    saved.calibration(20)->getBestFitCVModel(Ks, Ds);
    result.calibration(20)->getBestFitCVModel(Kr, Dr);
    EXPECT_LT(cv::norm(Ks, Kr), 1e-6) << "the device's file holds the result";
    EXPECT_TRUE(fs::exists(alternative));
    EXPECT_NE(hostLogText().find(alternative.string()), std::string::npos) << "the alternative path is logged";
    EXPECT_GT(recon->calibrations, calibrationsBefore);
}

// Two runs on one capture make the same calibration to the last bit, however
// the three single-camera calibrations and the bundle share the machine.
TEST_F(SingleBoardReplay, TwoRunsOnOneCaptureMakeTheSameCalibrationToTheLastBit)
{
    capture(plan(12, 2));
    setPluginOptionValue<int>(L"NumCalibrationImages", 10);
    setPluginOptionValue<bool>(L"SaveCalibrations", false); // both runs start from the capture's calibration
    std::vector<std::vector<char>> made;
    for (int n = 0; n < 2; ++n) {
        TestDevice& dev = replay();
        ASSERT_EQ(run(dev), 1) << "run " << n;
        VgCaptureCalibration result;
        dev.getCalibration(result);
        made.push_back(binary(result));
        dev.release();
    }
    EXPECT_TRUE(made[0] == made[1]) << "the two runs' calibrations differ";
}

} // namespace
