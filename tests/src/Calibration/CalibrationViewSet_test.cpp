// Sets of views that cannot determine a camera (too few, boards in parallel
// planes) are refused by the single-camera run with a text that says what is
// missing, and the model it had stays; a misplaced corner is filtered before
// the estimate is judged; a blob reported twice does not hide the grid.
#include "tests/src/Calibration/CalibrationRunWorld.h"

#include "src/Base/PluginOption.h"
#include "src/Calibration/CalibrationViewSet.h"
#include "sim/calibration/PoseTools.h"
#include "tests/support/OptionsOnly.h"
#include "sim/calibration/PlanarRenderer.h"

#include <opencv2/calib3d.hpp>

#include <cstdio>
#include <numbers>

namespace {

using namespace calrun_test;
using Vek_1_1::String;

constexpr double kDeg = std::numbers::pi / 180.0;

class CalibrationViewSet : public BoardWorld {
protected:
    static void SetUpTestSuite() { setUpWorld("calib_viewset_board", 16, 3); }
    static Camera camera() { return s_truth->rig.ir0; }
    static cv::Vec3d boardCentre()
    {
        return {s_board->outline.x + s_board->outline.width / 2, s_board->outline.y + s_board->outline.height / 2, 0};
    }

    tracking_test::OptionsOnly m_options;
};

// The largest distance (pixels) between the projections of `made` and of the
// truth over a grid of rays through the image.
double modelOffset(const cv::Mat& K, const cv::Mat& D, const Camera& truth)
{
    cv::Mat Kt, Dt;
    trueModel(truth, Kt, Dt);
    std::vector<cv::Point3f> rays;
    const cv::Size size = truth->imageSize();
    for (int gy = 1; gy < 8; ++gy)
        for (int gx = 1; gx < 10; ++gx) {
            std::vector<cv::Point2f> pixel{{size.width * gx / 10.f, size.height * gy / 8.f}}, ray;
            cv::undistortPoints(pixel, ray, Kt, Dt);
            rays.emplace_back(ray[0].x, ray[0].y, 1.f);
        }
    std::vector<cv::Point2f> a, b;
    const cv::Mat zero = cv::Mat::zeros(3, 1, CV_64F);
    cv::projectPoints(rays, zero, zero, K, D, a);
    cv::projectPoints(rays, zero, zero, Kt, Dt, b);
    double largest = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        largest = std::max(largest, static_cast<double>(cv::norm(a[i] - b[i])));
    return largest;
}

TEST_F(CalibrationViewSet, SetsThatCannotDetermineTheCameraAreRefusedAndTheModelStays)
{
    setPluginOptionValue<bool>(L"TableBasedCalibration", false);
    // Thirteen boards in parallel planes facing the camera, at different
    // distances and places: every view fits, the focal length does not follow.
    std::vector<Pose> parallel;
    for (int v = 0; v < 13; ++v)
        parallel.push_back({cv::Matx33d::eye(), cv::Vec3d(0.03 * (v % 3 - 1), 0.02 * (v % 2), 0.42 + 0.02 * v) -
                                                   boardCentre()});
    struct Case {
        const char* what;
        std::vector<Pose> poses;
        const wchar_t* missing;
    };
    const Case cases[] = {
        {"one view", {s_poses.begin(), s_poses.begin() + 1}, L"too few views: 1 usable"},
        {"two views", {s_poses.begin(), s_poses.begin() + 2}, L"too few views: 2 usable"},
        {"thirteen parallel boards", parallel, L"too little tilt"},
    };
    cv::Mat K0, D0;
    perturbedModel(camera(), K0, D0);
    for (const Case& c : cases) {
        Calibration cal = loaded();
        fillViews(cal, camera(), *s_board, c.poses, 0.05, 5);
        cal.setInitCam(K0, D0); // the calibration the device had
        String q, bad;
        EXPECT_EQ(cal.runCalibration(q, bad, nullptr, 0), Calibration::UndeterminedViews) << c.what;
        EXPECT_NE(cal.refusal().view().find(c.missing), std::wstring_view::npos) << c.what << ": " << cal.refusal();
        EXPECT_NE(bad.view().find(c.missing), std::wstring_view::npos) << c.what;
        EXPECT_EQ(cv::norm(cal.cameraMatrix(), K0, cv::NORM_INF), 0.0) << c.what;
        EXPECT_EQ(cal.getSingleCameraCalibrationWithoutTableCorrection(), nullptr) << c.what;
        EXPECT_FALSE(cal.initialEstimationDone()) << c.what;
    }

    // Without a camera before the run, a refused run hands out no model at all.
    Calibration fresh = loaded();
    fillViews(fresh, camera(), *s_board, parallel, 0.05, 5);
    String q, bad;
    EXPECT_EQ(fresh.runCalibration(q, bad, nullptr, 0), Calibration::UndeterminedViews);
    EXPECT_EQ(fresh.getSingleCameraCalibration(), nullptr);

    // The sixteen tilted views of the capture are calibrated.
    Calibration good = loaded();
    fillViews(good, camera(), *s_board, s_poses, 0.05, 5);
    EXPECT_EQ(good.runCalibration(q, bad, nullptr, 0), Calibration::CalibrationDone) << good.refusal();
    EXPECT_LT(modelOffset(good.cameraMatrix(), good.distortionParams(), camera()), 0.5);
}

TEST_F(CalibrationViewSet, AMisplacedCornerIsFilteredBeforeTheEstimateIsJudged)
{
    setPluginOptionValue<bool>(L"TableBasedCalibration", false);
    // One circle of view 3 moved 20 px: the estimate's RMS, unfiltered, is above its 0.7 px gate.
    const auto filled = [](bool moved) {
        Calibration c = loaded();
        for (std::size_t v = 0; v < s_poses.size(); ++v) {
            std::vector<Tam::CircularMarker> found = ellipseDetections(camera(), *s_board, s_poses[v], 0.05, 40 + v);
            if (moved && v == 3)
                found[17].ellipse.center += cv::Point2f(20.f, 0.f);
            EXPECT_TRUE(c.detectPatternInMarkers(found, camera()->imageSize())) << v;
            EXPECT_EQ(c.grab(), static_cast<int>(v));
        }
        return c;
    };
    Calibration clean = filled(false), c = filled(true);
    std::vector<std::vector<cv::Point3f>> object;
    std::vector<std::vector<cv::Point2f>> image;
    observationLists(c, object, image);
    cv::Mat K, D;
    std::vector<cv::Mat> rvecs, tvecs;
    const double unfiltered = cv::calibrateCamera(object, image, camera()->imageSize(), K, D, rvecs, tvecs, 0);
    String q, bad;
    const Calibration::CalibrationResultCode result = c.runCalibration(q, bad, nullptr, 0);
    const double offset = modelOffset(c.cameraMatrix(), c.distortionParams(), camera());
    EXPECT_EQ(clean.runCalibration(q, bad, nullptr, 0), Calibration::CalibrationDone);
    const double cleanOffset = modelOffset(clean.cameraMatrix(), clean.distortionParams(), camera());
    const double apart = modelOffset(c.cameraMatrix(), c.distortionParams(), camera()) - cleanOffset;
    std::printf("one corner 20 px off: unfiltered RMS %.3f px; run result %d, RMS %.4f, model %.4f px from the truth "
                "(%.4f without the moved corner)\n",
                unfiltered, static_cast<int>(result), c.getRMS(), offset, cleanOffset);
    EXPECT_GT(unfiltered, 0.7);
    EXPECT_EQ(result, Calibration::CalibrationDone) << c.refusal();
    EXPECT_LT(std::abs(apart), 0.01);
    ASSERT_FALSE(c.runNotes().empty());
    EXPECT_NE(c.runNotes().front().view().find(L"view 3: 1 points more than"), std::wstring_view::npos)
        << c.runNotes().front();
}

TEST_F(CalibrationViewSet, ABlobReportedTwiceDoesNotHideTheGrid)
{
    std::vector<Tam::CircularMarker> found = ellipseDetections(camera(), *s_board, s_poses[0], 0.05, 9);
    Calibration c = loaded();
    ASSERT_TRUE(c.detectPatternInMarkers(found, camera()->imageSize()));
    std::vector<Calibration::MarkerObservation> once;
    c.getMarkerClassObservationsByFrame(-1, 0, once);
    for (std::size_t k : {std::size_t{0}, std::size_t{20}}) {
        std::vector<Tam::CircularMarker> twice = found;
        twice.insert(twice.begin() + static_cast<std::ptrdiff_t>(k) + 1, found[k]);
        EXPECT_TRUE(c.detectPatternInMarkers(twice, camera()->imageSize())) << "blob " << k;
        EXPECT_EQ(c.detectedMarkers().size(), found.size());
        std::vector<Calibration::MarkerObservation> again;
        c.getMarkerClassObservationsByFrame(-1, 0, again);
        ASSERT_EQ(again.size(), once.size());
        for (std::size_t i = 0; i < once.size(); ++i)
            EXPECT_EQ(again[i].point, once[i].point) << i;
    }
    // Two neighbouring circles of the grid are two blobs, however alike.
    EXPECT_EQ(c.detectedMarkers().size(), found.size());
}

TEST_F(CalibrationViewSet, APrintedGridCarriesTheBlackCircleIdAndNoGridNoView)
{
    // A rendered print (dark circles on light paper) through the blob detector.
    const sim::PlanarRenderer renderer(camera());
    sim::GreyExposure exposure;
    exposure.seed = 5;
    const cv::Mat print = sim::exposeGrey(renderer.render({{s_board.get(), s_poses[0]}}, Pose{}), exposure);
    Calibration c = loaded();
    ASSERT_EQ(c.setImage(print), 0);
    ASSERT_TRUE(c.detectPattern());
    // Every blob of the grid has the black-circle id (option "BlackCircleID", 1):
    // a filter on id 0 would hand the grid finder no blob of it.
    const int black = pluginOption<int>(L"BlackCircleID");
    std::size_t withBlackId = 0;
    for (const Tam::CircularMarker& m : c.detectedMarkers())
        withBlackId += m.id == black;
    EXPECT_GE(withBlackId, static_cast<std::size_t>(s_board->gridSize.area()));
    EXPECT_EQ(black, 1);

    // A frame without a grid is no view: its class-0 observations would all be unobserved.
    ASSERT_EQ(c.setImage(cv::Mat(print.size(), CV_8UC1, cv::Scalar(200))), 0);
    EXPECT_FALSE(c.detectPattern());
    EXPECT_EQ(c.grab(), -1);
    EXPECT_EQ(c.getNumDonePerspectives(), 0);
    ASSERT_EQ(c.setImage(print), 0);
    ASSERT_TRUE(c.detectPattern());
    EXPECT_EQ(c.grab(), 0);
}

TEST(CalibrationViewSetRules, TiltAndDeviations)
{
    const auto rvec = [](double degrees) {
        return cv::Mat(cv::Vec3d(degrees * kDeg, 0, 0)).clone();
    };
    EXPECT_NEAR(calibration_views::tiltSpread({rvec(0), rvec(25), rvec(-10)}), 35.0, 1e-9);
    EXPECT_TRUE(calibration_views::checkTilt({rvec(0), rvec(12)}).determined);
    EXPECT_FALSE(calibration_views::checkTilt({rvec(0), rvec(9), rvec(4)}).determined);
    EXPECT_FALSE(calibration_views::checkTilt({rvec(3)}).determined);

    const cv::Mat K = (cv::Mat_<double>(3, 3) << 500, 0, 320, 0, 500, 240, 0, 0, 1);
    const auto deviations = [](double f, double c) {
        return cv::Mat((cv::Mat_<double>(9, 1) << f, f, c, c, 0.01, 0.1, 0.001, 0.001, 1.0));
    };
    EXPECT_TRUE(calibration_views::checkDeviations(deviations(4.9, 12), K, {640, 480}).determined);
    EXPECT_FALSE(calibration_views::checkDeviations(deviations(5.1, 1), K, {640, 480}).determined);
    EXPECT_FALSE(calibration_views::checkDeviations(deviations(1, 13), K, {640, 480}).determined);
    EXPECT_FALSE(calibration_views::checkDeviations(deviations(std::nan(""), 1), K, {640, 480}).determined);
}

} // namespace
