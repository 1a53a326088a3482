// The factory calibration's way of running the single-camera calibration:
// the rig's three cameras at once, one calibration object each, through the
// project's parallel loops. Each must come out exactly as when run alone
// (no shared state between the runs but the options, which they only read).
#include "tests/src/Calibration/CalibrationRunWorld.h"

#include "src/Base/ParallelLoop.h"
#include "tests/support/OptionsOnly.h"
#include "tests/support/ScratchFolder.h"

#include <chrono>
#include <cstdio>

namespace {

using namespace calrun_test;
using scratch_test::ScratchFolder;

} // namespace

TEST(CalibrationParallel, ThreeCamerasAtOnceEqualEachRunAlone)
{
    const tracking_test::OptionsOnly options;
    const sim::RigTruth truth = sim::makeRigTruth();
    const BoardLayout board = runBoard();
    const ScratchFolder folder("calib_parallel");
    const std::string boardFile = (folder.path() / "calibParams.yml").string();
    sim::writeBoardFile(boardFile, board);
    const std::vector<Pose> poses = runPoses(truth, board, 10);
    const Camera cameras[3] = {truth.rig.color, truth.rig.ir0, truth.rig.ir1};

    std::vector<Calibration> filled(3);
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(filled[k].initFromFile(boardFile.c_str()));
        fillViews(filled[k], cameras[k], board, poses, 0.02, 60 + k);
        cv::Mat K0, D0;
        perturbedModel(cameras[k], K0, D0);
        filled[k].setInitCam(K0, D0);
    }
    // Table mode (the default): every pass fits and adds a table.
    using Result = Calibration::CalibrationResultCode;
    const auto runAll = [](std::vector<Calibration>& c, std::vector<Result>& results, bool parallel) {
        const auto one = [&](std::size_t k) {
            Vek_1_1::String q, b;
            results[k] = c[k].runCalibration(q, b, nullptr, 0);
        };
        const auto start = std::chrono::steady_clock::now();
        if (parallel)
            Kyr::Tools::forEachIndex(c.size(), one, 1);
        else
            for (std::size_t k = 0; k < c.size(); ++k)
                one(k);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::vector<Calibration> alone = filled, together = filled;
    std::vector<Result> aloneResults(3), togetherResults(3);
    const double serialSeconds = runAll(alone, aloneResults, false);
    const double parallelSeconds = runAll(together, togetherResults, true);
    std::printf("three cameras, 10 views, table mode: %.2f s one after another, %.2f s at once\n", serialSeconds,
                parallelSeconds);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(togetherResults[k], aloneResults[k]) << "camera " << k;
        EXPECT_EQ(cv::norm(together[k].cameraMatrix(), alone[k].cameraMatrix(), cv::NORM_INF), 0.0) << "camera " << k;
        EXPECT_EQ(cv::norm(together[k].distortionParams(), alone[k].distortionParams(), cv::NORM_INF), 0.0)
            << "camera " << k;
        EXPECT_EQ(together[k].tableCorrections().size(), alone[k].tableCorrections().size()) << "camera " << k;
        cv::Mat Kt, Dt;
        trueModel(cameras[k], Kt, Dt);
        EXPECT_LT(relativeFocalError(together[k].cameraMatrix(), Kt), 0.001) << "camera " << k;
    }
}
