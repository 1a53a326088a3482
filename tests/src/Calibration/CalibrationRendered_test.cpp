// The calibration run end to end on rendered images: the circle-grid board
// rendered through infrared camera 20's true lens (supersampled edges, so the
// circles' image ellipses carry the true perspective bias of their centres),
// found by the calibration object's detection, calibrated from a perturbed
// start, and scored against the camera's truth beside OpenCV's calibration of
// the raw (uncorrected) grid centres.
#include "tests/src/Calibration/CalibrationRunWorld.h"

#include "src/Base/PluginOption.h"
#include "tests/support/OptionsOnly.h"
#include "tests/support/ScratchFolder.h"

#include <opencv2/calib3d.hpp>

#include <cstdio>

namespace {

using namespace calrun_test;
using scratch_test::ScratchFolder;

} // namespace

TEST(CalibrationRendered, EllipseCorrectedRunBeatsOpenCvOnRawCentres)
{
    const tracking_test::OptionsOnly options;
    setPluginOptionValue<bool>(L"TableBasedCalibration", false);
    const sim::RigTruth truth = sim::makeRigTruth();
    const BoardLayout board = runBoard();
    const ScratchFolder folder("calib_rendered");
    const std::string boardFile = (folder.path() / "calibParams.yml").string();
    sim::writeBoardFile(boardFile, board);
    const std::vector<Pose> poses = runPoses(truth, board, 16, 3);
    const Camera camera = truth.rig.ir0;

    Calibration c;
    ASSERT_TRUE(c.initFromFile(boardFile.c_str()));
    const sim::PlanarRenderer renderer(camera);
    for (std::size_t v = 0; v < poses.size(); ++v) {
        sim::GreyExposure exposure;
        exposure.seed = 40 + v;
        ASSERT_EQ(c.setImage(sim::exposeGrey(renderer.render({{&board, poses[v]}}, Pose{}), exposure)), 0);
        ASSERT_TRUE(c.detectPattern()) << "view " << v;
        ASSERT_EQ(c.grab(), static_cast<int>(v));
    }

    // OpenCV on the raw grid centres, before the run corrects anything.
    std::vector<std::vector<cv::Point3f>> object;
    std::vector<std::vector<cv::Point2f>> image;
    std::vector<cv::Point3f> grid;
    c.getMarkerClassPts(0, grid);
    for (int v = 0; v < c.getNumDonePerspectives(); ++v) {
        std::vector<Calibration::MarkerObservation> observations;
        c.getMarkerClassObservationsByFrame(v, 0, observations);
        object.push_back(grid);
        image.emplace_back();
        for (const auto& o : observations)
            image.back().push_back(o.point);
    }
    cv::Mat Kraw, Draw;
    std::vector<cv::Mat> rvecs, tvecs;
    const double rawRms = cv::calibrateCamera(object, image, camera->imageSize(), Kraw, Draw, rvecs, tvecs, 0);

    cv::Mat K0, D0;
    perturbedModel(camera, K0, D0);
    c.setInitCam(K0, D0);
    Vek_1_1::String q, b;
    EXPECT_EQ(c.runCalibration(q, b, nullptr, 0), Calibration::CalibrationDone);

    cv::Mat Kt, Dt;
    trueModel(camera, Kt, Dt);
    const double rawFocal = relativeFocalError(Kraw, Kt), runFocal = relativeFocalError(c.cameraMatrix(), Kt);
    std::printf("rendered, 16 views: OpenCV on raw centres RMS %.4f px, focal error %.4f %%, principal point %.3f px; "
                "the run RMS %.4f px, focal error %.4f %%, principal point %.3f px\n",
                rawRms, rawFocal * 100, principalPointError(Kraw, Kt), c.getRMS(), runFocal * 100,
                principalPointError(c.cameraMatrix(), Kt));
    EXPECT_LT(c.getRMS(), 0.1);
    EXPECT_LT(runFocal, rawFocal);
    EXPECT_LT(c.getRMS(), rawRms);

    // The grid as the run leaves it (detected ellipse centres moved by the
    // ellipse correction of the run's poses) against the images of the true
    // centres: every circle within 0.15 px, where the raw centres are not.
    double worstRaw = 0, worstRun = 0;
    int kept = 0;
    for (int v = 0; v < c.getNumDonePerspectives(); ++v) {
        std::vector<Calibration::MarkerObservation> observations;
        c.getMarkerClassObservationsByFrame(v, 0, observations);
        for (const sim::MarkImage& m : sim::observeMarks(*camera, {&board, poses[static_cast<std::size_t>(v)]}, Pose{})) {
            if (m.role != BoardMark::Role::Grid || !m.seen)
                continue;
            const auto k = static_cast<std::size_t>(m.id);
            worstRaw = std::max(worstRaw, cv::norm(cv::Point2d(image[static_cast<std::size_t>(v)][k]) - m.pixel));
            if (observations[k].weight < 0.f)
                continue;
            worstRun = std::max(worstRun, cv::norm(cv::Point2d(observations[k].point) - m.pixel));
            ++kept;
        }
    }
    std::printf("grid against the true centre images: raw worst %.3f px, after the run worst %.3f px (%d kept)\n",
                worstRaw, worstRun, kept);
    EXPECT_GT(worstRaw, 0.15);
    EXPECT_LT(worstRun, 0.15);
    EXPECT_GE(kept, 16 * 44 * 95 / 100); // the outlier removal takes few
}
