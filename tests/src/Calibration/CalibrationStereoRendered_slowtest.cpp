// The stereo calibration of the infrared cameras (20 and 21) end to end on
// rendered images: the circle-grid board in 16 poses rendered through each
// camera's true lens, detected, each camera calibrated from a perturbed
// start, then the pair with the intrinsics fixed, scored against the rig.
#include "tests/src/Calibration/CalibrationRunWorld.h"

#include "src/Base/ParallelLoop.h"
#include "src/Base/PluginOption.h"
#include "tests/support/OptionsOnly.h"
#include "tests/support/ScratchFolder.h"

#include <cstdio>

using namespace calrun_test;
using scratch_test::ScratchFolder;

TEST(CalibrationStereoRendered, FixedIntrinsicsMeetTheTruth)
{
    const tracking_test::OptionsOnly options;
    setPluginOptionValue<bool>(L"TableBasedCalibration", false);
    setPluginOptionValue<bool>(L"StereocalibrateFilterByRMS", true);
    const sim::RigTruth truth = sim::makeRigTruth();
    const BoardLayout board = runBoard();
    const ScratchFolder folder("calib_stereo_rendered");
    const std::string boardFile = (folder.path() / "calibParams.yml").string();
    sim::writeBoardFile(boardFile, board);
    const std::vector<Pose> poses = runPoses(truth, board, 16, 1);
    const Camera cameras[2] = {truth.rig.ir0, truth.rig.ir1};

    std::vector<Calibration> c(2);
    Kyr::Tools::forEachIndex(
        2,
        [&](std::size_t k) {
            EXPECT_TRUE(c[k].initFromFile(boardFile.c_str()));
            const sim::PlanarRenderer renderer(cameras[k]);
            for (std::size_t v = 0; v < poses.size(); ++v) {
                sim::GreyExposure exposure;
                exposure.seed = 60 + 100 * k + v;
                ASSERT_EQ(c[k].setImage(sim::exposeGrey(renderer.render({{&board, poses[v]}}, Pose{}), exposure)), 0);
                ASSERT_TRUE(c[k].detectPattern()) << "camera " << k << " view " << v;
                ASSERT_EQ(c[k].grab(), static_cast<int>(v));
            }
            cv::Mat K0, D0;
            perturbedModel(cameras[k], K0, D0);
            c[k].setInitCam(K0, D0);
            Vek_1_1::String q, b;
            EXPECT_EQ(c[k].runCalibration(q, b, nullptr, 0), Calibration::CalibrationDone);
        },
        1);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    std::vector<Vek_1_1::Vec3d<int>> list;
    for (int i = 0; i < 16; ++i)
        list.push_back({i, i, i});
    cv::Mat R, T;
    const double rms = c[0].stereoCalibrate(c[1], list, 1, 2, R, T, 0);
    // X_21 = R X_20 + T from the two sensors' rig-to-sensor poses.
    const cv::Matx33d trueR = cameras[1]->rotation() * cameras[0]->rotation().t();
    const cv::Vec3d trueT = cameras[1]->translation() - trueR * cameras[0]->translation();
    const double degrees = angleDeg(cv::Matx33d(R), trueR), mm = cv::norm(cv::Vec3d(T) - trueT) * 1000.0;
    double ppError[2], focalError[2];
    for (int k = 0; k < 2; ++k) {
        cv::Mat Kt, Dt;
        trueModel(cameras[k], Kt, Dt);
        ppError[k] = principalPointError(c[static_cast<std::size_t>(k)].cameraMatrix(), Kt);
        focalError[k] = relativeFocalError(c[static_cast<std::size_t>(k)].cameraMatrix(), Kt);
    }
    std::printf("rendered stereo 20 -> 21, intrinsics fixed: RMS %.4f px, %.5f deg %.4f mm from the truth; the "
                "cameras' runs: RMS %.4f / %.4f px, principal point %.3f / %.3f px, focal %.4f / %.4f %%\n",
                rms, degrees, mm, c[0].getRMS(), c[1].getRMS(), ppError[0], ppError[1], focalError[0] * 100,
                focalError[1] * 100);
    // The aims. A principal point p px off turns the pose by about p / 1100
    // rad (0.01 degrees at 0.2 px): the detection's noise on rendered images
    // (some 0.008 px a coordinate) leaves the runs' principal points well
    // inside that.
    EXPECT_LT(degrees, 0.01);
    EXPECT_LT(mm, 0.05);
}
