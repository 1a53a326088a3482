// Circle-grid detection and views of the calibration object on rendered
// images of the calibration world's circle-grid board (infrared camera 20,
// 1280 x 1024, through its true lens), scored against the exact images of
// the circle centres.
#include "src/Calibration/Calibration.h"

#include "VekCamCal/EllipseDetectionDistortionCorrection.h"
#include "sim/calibration/BoardFiles.h"
#include "sim/calibration/Captures.h"
#include "sim/calibration/PlanarRenderer.h"
#include "sim/calibration/PoseTools.h"
#include "tests/support/ScratchFolder.h"

#include "TamLib/Models.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <filesystem>
#include <numbers>

namespace {

using scratch_test::ScratchFolder;
using namespace sim;

constexpr double kDeg = std::numbers::pi / 180.0;

int logLinesWith(const wchar_t* part)
{
    int n = 0;
    for (const auto& line : Tamv6m2p4i30t0::Models::logLines())
        n += line.text.view().find(part) != std::wstring_view::npos;
    return n;
}

struct View {
    cv::Mat image;
    std::vector<cv::Point2d> truth; // image of grid circle k's centre
};

class CalibrationDetection : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_truth = std::make_unique<RigTruth>(makeRigTruth());
        s_board = std::make_unique<BoardLayout>(circleGridBoard());
        s_folder = std::make_unique<ScratchFolder>("calib_detection");
        s_boardFile = (s_folder->path() / "calibParams.yml").string();
        writeBoardFile(s_boardFile, *s_board);
    }
    static void TearDownTestSuite()
    {
        s_folder.reset();
        s_board.reset();
        s_truth.reset();
    }

    static View render(const Pose& boardToWorld, std::uint64_t seed)
    {
        const PlanarRenderer renderer(s_truth->rig.ir0);
        View v;
        GreyExposure exposure;
        exposure.seed = seed;
        v.image = exposeGrey(renderer.render({{s_board.get(), boardToWorld}}, Pose{}), exposure);
        v.truth.assign(static_cast<std::size_t>(s_board->gridSize.area()), cv::Point2d(NAN, NAN));
        for (const MarkImage& m : observeMarks(*s_truth->rig.ir0, {s_board.get(), boardToWorld}, Pose{}))
            if (m.role == BoardMark::Role::Grid)
                v.truth.at(static_cast<std::size_t>(m.id)) = m.pixel;
        return v;
    }

    // The board face-on (tilted 10 degrees) with its centre `distance` before camera 20.
    static Pose frontal(double distance)
    {
        const cv::Vec3d centre(s_board->outline.x + s_board->outline.width / 2,
                               s_board->outline.y + s_board->outline.height / 2, 0);
        const cv::Matx33d R = axisAngle({1, 0, 0}, 10 * kDeg);
        return {R, cv::Vec3d(0.075, 0.0, distance) - R * centre};
    }

    Calibration loaded() const
    {
        Calibration c;
        EXPECT_TRUE(c.initFromFile(s_boardFile.c_str()));
        return c;
    }

    static inline std::unique_ptr<RigTruth> s_truth;
    static inline std::unique_ptr<BoardLayout> s_board;
    static inline std::unique_ptr<ScratchFolder> s_folder;
    static inline std::string s_boardFile;
};

} // namespace

TEST_F(CalibrationDetection, GridFoundInModelOrderOnTenRenderedViews)
{
    SingleBoardPlan plan;
    plan.views = 10;
    const std::vector<Pose> poses = singleBoardPoses(plan, *s_truth, *s_board);
    Calibration c = loaded();
    ASSERT_EQ(c.markers().at(0).size(), 44u);
    ASSERT_EQ(c.markers().at(1).size(), 4u);
    // Scored twice: against the images of the true centres (what the
    // calibration is after) and against the centres of the circles' image
    // ellipses, which carry the perspective bias that the calibration run
    // removes later with the board pose (up to 0.37 px at 45 degrees here):
    // the detection's own accuracy.
    double worst = 0, sum = 0, worstEllipse = 0;
    int n = 0, within = 0;
    for (std::size_t v = 0; v < poses.size(); ++v) {
        const View view = render(poses[v], 100 + v);
        ASSERT_EQ(c.setImage(view.image), 0);
        ASSERT_TRUE(c.detectPattern()) << "view " << v;
        const Tamv6m2p4i30t0::EllipseDetectionDistortionCorrection geometry(cv::Mat(poses[v].R), cv::Mat(poses[v].t),
                                                                            s_truth->rig.ir0);
        std::vector<Tamv6m2p4i30t0::EllipseDetectionDistortionCorrection::Circle> circles;
        for (const BoardMark& m : s_board->marks(BoardMark::Role::Grid))
            circles.push_back({cv::Vec3d(m.centre.x, m.centre.y, 0), cv::Vec3d(0, 0, 1), static_cast<float>(m.radius)});
        std::vector<cv::RotatedRect> ellipses;
        geometry.getCorrections(circles, &ellipses);
        std::vector<Calibration::MarkerObservation> current;
        ASSERT_EQ(c.getMarkerClassObservationsByFrame(-1, 0, current), 44);
        for (std::size_t k = 0; k < current.size(); ++k) {
            const double e = cv::norm(cv::Point2d(current[k].point) - view.truth[k]);
            const double eEllipse = cv::norm(cv::Point2d(current[k].point) - cv::Point2d(ellipses[k].center));
            worst = std::max(worst, e);
            worstEllipse = std::max(worstEllipse, eEllipse);
            sum += e * e;
            within += e <= 0.15;
            ++n;
            EXPECT_LT(e, 1.0) << "view " << v << " circle " << k << ": not in model order";
            EXPECT_LT(eEllipse, 0.15) << "view " << v << " circle " << k;
        }
        ASSERT_EQ(c.grab(), static_cast<int>(v));
        // Coloured grid drawing: the picture is not grey.
        std::vector<cv::Mat> channels;
        cv::split(c.detectionResultImg(), channels);
        EXPECT_GT(cv::norm(channels[0], channels[2], cv::NORM_L1), 0.0);
    }
    const double rms = std::sqrt(sum / n);
    std::printf("grid centres against the truth: worst %.3f px, RMS %.3f px, %d of %d within 0.15 px; "
                "against the image ellipses: worst %.3f px\n",
                worst, rms, within, n, worstEllipse);
    EXPECT_LT(rms, 0.15);
    EXPECT_EQ(c.getNumDonePerspectives(), 10);
    EXPECT_EQ(c.images().size(), 10u);
    EXPECT_EQ(c.viewMarkers().size(), 10u);
    for (const auto& [markerClass, markers] : c.markers())
        for (const auto& m : markers)
            EXPECT_EQ(m.observations.size(), 10u);
    // Class 1 is not observed by the detection; the views' blobs hold them.
    std::vector<Calibration::MarkerObservation> additional;
    EXPECT_EQ(c.getMarkerClassObservationsByFrame(3, 1, additional), 0);
    EXPECT_EQ(additional.size(), 4u);
    EXPECT_GE(c.viewMarkers()[3].size(), 48u);
}

TEST_F(CalibrationDetection, OnlyTheGreenChannelOfAColourImageIsUsed)
{
    const View view = render(frontal(0.5), 7);
    cv::Mat bgr;
    const cv::Mat noise(view.image.size(), CV_8UC1);
    cv::randu(noise, 0, 255);
    cv::merge(std::vector<cv::Mat>{noise, view.image, 255 - view.image}, bgr);
    Calibration fromGreen = loaded(), fromColour = loaded();
    fromGreen.setImage(view.image);
    fromColour.setImage(bgr);
    ASSERT_EQ(fromColour.image().type(), CV_8UC1);
    EXPECT_EQ(cv::norm(fromGreen.image(), fromColour.image(), cv::NORM_INF), 0.0);
    EXPECT_TRUE(fromColour.detectPattern());
    EXPECT_EQ(fromColour.imageSize(), cv::Size(1280, 1024));
    // Images that are neither: refused.
    EXPECT_EQ(fromColour.setImage(cv::Mat(10, 10, CV_16UC1, cv::Scalar(3))), -1);
    EXPECT_EQ(fromColour.setImage(cv::Mat()), -1);
    EXPECT_FALSE(fromColour.detectPattern());
}

TEST_F(CalibrationDetection, ViewsTooCloseToTheLastOneAreRefused)
{
    // A starting camera near the truth (focal 1 % off) gives the poses.
    Calibration c = loaded();
    cv::Mat K, D;
    s_truth->rig.ir0->getBestFitCVModel(K, D);
    K.at<double>(0, 0) *= 1.01;
    K.at<double>(1, 1) *= 1.01;
    c.setInitCam(K, D);

    c.setImage(render(frontal(0.40), 1).image);
    ASSERT_TRUE(c.detectPattern());
    EXPECT_FALSE(c.skipGrab()); // the first view is never too close
    ASSERT_EQ(c.grab(), 0);
    const cv::Vec3d first = c.cameraPosition();

    // 0.1 m farther: found, all grey, refused.
    c.setImage(render(frontal(0.50), 2).image);
    ASSERT_TRUE(c.detectPattern());
    EXPECT_NEAR(cv::norm(c.cameraPosition() - first), 0.1, 0.01);
    EXPECT_TRUE(c.skipGrab());
    std::vector<cv::Mat> channels;
    cv::split(c.detectionResultImg(), channels);
    EXPECT_EQ(cv::norm(channels[0], channels[2], cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(channels[1], channels[2], cv::NORM_INF), 0.0);
    Tamv6m2p4i30t0::Models::clearLog();
    EXPECT_EQ(c.grab(), -1);
    EXPECT_EQ(logLinesWith(L"grab skipped"), 1);
    EXPECT_EQ(c.getNumDonePerspectives(), 1);
    EXPECT_EQ(c.markers().at(0)[0].observations.size(), 1u);

    // A failed detection keeps the verdict.
    c.setImage(cv::Mat(1024, 1280, CV_8UC1, cv::Scalar(200)));
    EXPECT_FALSE(c.detectPattern());
    EXPECT_TRUE(c.skipGrab());

    // 0.25 m from the accepted view: taken.
    c.setImage(render(frontal(0.65), 3).image);
    ASSERT_TRUE(c.detectPattern());
    EXPECT_FALSE(c.skipGrab());
    EXPECT_EQ(c.grab(), 1);
    cv::Mat rvec, tvec;
    EXPECT_EQ(c.getPose(-1, rvec, tvec), 1);
    EXPECT_NEAR(tvec.at<double>(2), 0.65, 0.02);
    EXPECT_EQ(c.patternRot().size(), cv::Size(3, 3));
    // No board poses of views before a calibration run.
    EXPECT_EQ(c.getPose(0, rvec, tvec), -1);
}

TEST_F(CalibrationDetection, GrabNumbersAndObservationFrames)
{
    Calibration c = loaded();
    const View view = render(frontal(0.5), 4);
    for (int expected = 0; expected < 3; ++expected) {
        c.setImage(view.image);
        ASSERT_TRUE(c.detectPattern());
        EXPECT_EQ(c.grab(), expected); // no starting camera: every found view is taken
    }
    EXPECT_EQ(c.images().size(), 3u);
    EXPECT_EQ(c.viewMarkers().size(), 3u);
    for (const auto& m : c.markers().at(0))
        EXPECT_EQ(m.observations.size(), 3u);
    std::vector<Calibration::MarkerObservation> out;
    EXPECT_EQ(c.getAllObservationsByFrame(2, out), 44);
    EXPECT_EQ(out.size(), 48u);
    Tamv6m2p4i30t0::Models::clearLog();
    EXPECT_EQ(c.getMarkerClassObservationsByFrame(3, 0, out), 0);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(logLinesWith(L"Invalid access to frame 3"), 1);
    EXPECT_EQ(c.getMarkerClassObservationsByFrame(-2, 0, out), 0);
    EXPECT_EQ(c.getMarkerClassObservationsByFrame(0, 5, out), 0); // no such class
    std::vector<cv::Point3f> pts;
    EXPECT_EQ(c.getMarkerClassPts(1, pts), 4);
    EXPECT_EQ(c.getNumRequiredPerspectives(), 32) << "the option's one default";

    // A failed detection leaves nothing to grab.
    c.setImage(cv::Mat(1024, 1280, CV_8UC1, cv::Scalar(200)));
    EXPECT_FALSE(c.detectPattern());
    EXPECT_EQ(c.getMarkerClassObservationsByFrame(-1, 0, out), 0);
    EXPECT_EQ(out.size(), 44u);
    EXPECT_EQ(c.grab(), -1);
    EXPECT_EQ(c.getNumDonePerspectives(), 3);
}

TEST_F(CalibrationDetection, DetectionWithoutABoardModel)
{
    Calibration c; // no board set
    c.setImage(render(frontal(0.5), 5).image);
    Tamv6m2p4i30t0::Models::clearLog();
    EXPECT_FALSE(c.detectPattern());
    EXPECT_EQ(logLinesWith(L"no board model"), 1);
    EXPECT_EQ(c.grab(), -1);
    EXPECT_EQ(c.detectionResultImg().size(), cv::Size(1280, 1024));
    // A board of one column has no resolution to size blobs by either.
    c.setCalibrationMarkerByBoard(0, {1, 5}, 0.02f);
    EXPECT_FALSE(c.detectPattern());
}

TEST_F(CalibrationDetection, SavedViews)
{
    const ScratchFolder out("calib_saved_views");
    Calibration c = loaded();
    const std::string prefix = (out.path() / "view").string();
    c.saveImages(Vek_1_1::String(prefix.c_str()));
    EXPECT_TRUE(std::filesystem::is_empty(out.path())); // no views, no files
    const View view = render(frontal(0.5), 6);
    for (int i = 0; i < 2; ++i) {
        c.setImage(view.image);
        ASSERT_TRUE(c.detectPattern());
        ASSERT_EQ(c.grab(), i);
    }
    c.saveImages(Vek_1_1::String(prefix.c_str()));
    for (int i = 0; i < 2; ++i) {
        // Before a calibration run there are no residuals to draw: the view itself.
        const cv::Mat written = cv::imread(prefix + std::to_string(i) + ".png", cv::IMREAD_UNCHANGED);
        ASSERT_EQ(written.type(), CV_8UC3);
        cv::Mat grey;
        cv::cvtColor(written, grey, cv::COLOR_BGR2GRAY);
        EXPECT_EQ(cv::norm(grey, c.images()[static_cast<std::size_t>(i)], cv::NORM_INF), 0.0);
    }
    EXPECT_FALSE(std::filesystem::exists(prefix + "2.png"));
}
