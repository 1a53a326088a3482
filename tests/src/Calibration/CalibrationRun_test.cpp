// The single-camera calibration run on the calibration world's circle-grid
// board seen by infrared camera 20 (1280 x 1024, f 1100, five-term
// distortion): against a direct OpenCV calibration of the same point lists
// and against the camera's truth; the run's structure (passes, folders,
// texts), table mode on an injected residual field, the quality cells, and
// the run's faults that are mended (a failed estimation in table mode, a
// view left without points).
#include "tests/src/Calibration/CalibrationRunWorld.h"

#include "src/Base/PluginOption.h"
#include "src/Calibration/CalibrationQualityCells.h"
#include "sim/calibration/PoseTools.h"
#include "tests/support/OptionsOnly.h"
#include "tests/support/ScratchFolder.h"

#include "TamLib/Models.h"

#include <opencv2/calib3d.hpp>

#include <cstdio>
#include <filesystem>
#include <numbers>
#include <random>

namespace {

using namespace calrun_test;
using scratch_test::ScratchFolder;
using Vek_1_1::String;

constexpr double kDeg = std::numbers::pi / 180.0;

class CalibrationRun : public BoardWorld {
protected:
    static void SetUpTestSuite() { setUpWorld("calib_run_board", 16, 1); }
    static Camera camera() { return s_truth->rig.ir0; }

    tracking_test::OptionsOnly m_options;
};

// The largest distance (pixels) between where `made` and the true camera put
// the rays through the given pixels of the true camera.
double largestLensDifference(const Tam::CameraSensor& made, const Camera& truth, const std::vector<cv::Point2f>& pixels)
{
    std::vector<cv::Point2f> rays;
    truth->undistortPoints(pixels, rays);
    std::vector<cv::Point3f> points;
    for (const cv::Point2f& r : rays)
        points.emplace_back(r.x, r.y, 1.f);
    std::vector<cv::Point2f> projected;
    made.projectPoints(points, projected, true, true);
    double largest = 0;
    for (std::size_t i = 0; i < projected.size(); ++i)
        largest = std::max(largest, static_cast<double>(cv::norm(projected[i] - pixels[i])));
    return largest;
}

// A 20 x 16 grid over an image, corners included.
std::vector<cv::Point2f> imageGrid(cv::Size size)
{
    std::vector<cv::Point2f> grid;
    for (int gy = 0; gy < 16; ++gy)
        for (int gx = 0; gx < 20; ++gx)
            grid.emplace_back((size.width - 1) * gx / 19.f, (size.height - 1) * gy / 15.f);
    return grid;
}

} // namespace

TEST_F(CalibrationRun, PointsModeEqualsOpenCvOnItsListsAndMeetsTheTruth)
{
    setPluginOptionValue<bool>(L"TableBasedCalibration", false);
    const ScratchFolder out("calib_run_points");
    Calibration c = loaded();
    fillViews(c, camera(), *s_board, s_poses, 0.05, 7);
    cv::Mat K0, D0;
    perturbedModel(camera(), K0, D0);
    c.setInitCam(K0, D0);

    String questionable(L"untouched q"), bad(L"untouched b");
    const Vek_1_1::Directory folder(out.path());
    Tam::Models::clearLog();
    EXPECT_EQ(c.runCalibration(questionable, bad, &folder, 0), Calibration::CalibrationDone);
    // Two passes (flags 0, then fix-k3), one folder each, no residual image, the texts as given.
    EXPECT_TRUE(std::filesystem::is_directory(out.path() / "1"));
    EXPECT_TRUE(std::filesystem::is_directory(out.path() / "2"));
    EXPECT_FALSE(std::filesystem::exists(out.path() / "3"));
    EXPECT_TRUE(std::filesystem::is_empty(out.path() / "1"));
    EXPECT_EQ(questionable, String(L"untouched q"));
    EXPECT_EQ(bad, String(L"untouched b"));
    EXPECT_EQ(logLinesWith(L" initial parameter guess done"), 1); // the second pass starts from the first
    EXPECT_EQ(logLinesWith(L" ------ iteration "), 8);
    EXPECT_TRUE(c.tableCorrections().empty());
    ASSERT_NE(c.getSingleCameraCalibrationWithoutTableCorrection(), nullptr);

    // OpenCV on the run's final point lists with the run's last flags (fix-k3,
    // the aspect held, from a guess) and the values those flags hold (k3, the
    // aspect of 1), started from the perturbed camera instead of the run's
    // result: the same optimum.
    std::vector<std::vector<cv::Point3f>> object;
    std::vector<std::vector<cv::Point2f>> image;
    observationLists(c, object, image);
    cv::Mat K = K0.clone(), D = cv::Mat::zeros(5, 1, CV_64F);
    D.at<double>(4) = c.distortionParams().at<double>(4);
    std::vector<cv::Mat> rvecs, tvecs;
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 100, DBL_EPSILON);
    const double rms = cv::calibrateCamera(object, image, {1280, 1024}, K, D, rvecs, tvecs,
                                           cv::CALIB_FIX_K3 | cv::CALIB_USE_INTRINSIC_GUESS | cv::CALIB_FIX_ASPECT_RATIO,
                                           criteria);
    const cv::Mat& Krun = c.cameraMatrix();
    double worstK = 0, worstD = 0;
    for (int i = 0; i < 9; ++i)
        if (std::abs(K.ptr<double>()[i]) > 1)
            worstK = std::max(worstK, std::abs(Krun.ptr<double>()[i] / K.ptr<double>()[i] - 1));
    for (int i = 0; i < 5; ++i)
        worstD = std::max(worstD, std::abs(c.distortionParams().ptr<double>()[i] - D.ptr<double>()[i]));
    EXPECT_LT(worstK, 1e-6);
    EXPECT_LT(worstD, 1e-6);
    EXPECT_NEAR(c.getRMS(), rms, 1e-6);

    cv::Mat Kt, Dt;
    trueModel(camera(), Kt, Dt);
    const double focal = relativeFocalError(Krun, Kt), principal = principalPointError(Krun, Kt);
    std::printf("points mode: RMS %.4f px, focal error %.4f %%, principal point %.3f px; against OpenCV: K %.2g, D %.2g\n",
                c.getRMS(), focal * 100, principal, worstK, worstD);
    EXPECT_LT(focal, 0.0005);
    EXPECT_LT(principal, 0.5);
    // The noise is 0.05 px per coordinate: the RMS of 2-D residuals is near 0.05 * sqrt(2) less the fitted share.
    EXPECT_GT(c.getRMS(), 0.04);
    EXPECT_LT(c.getRMS(), 0.08);
}

TEST_F(CalibrationRun, TableModeTakesOutAnInjectedFieldAndConvergesWithoutOne)
{
    // A smooth field the five-term model cannot follow: 0.3 px sinusoids.
    const Field field = [](cv::Point2d p) {
        return cv::Point2d(0.3 * std::sin(2 * std::numbers::pi * p.x / 700.0),
                           0.3 * std::cos(2 * std::numbers::pi * p.y / 600.0));
    };
    const ScratchFolder out("calib_run_table");
    Calibration withField = loaded();
    fillViews(withField, camera(), *s_board, s_poses, 0.02, 11, field);
    String questionable, bad;
    const Vek_1_1::Directory folder(out.path());
    const Calibration::CalibrationResultCode result = withField.runCalibration(questionable, bad, &folder, 0);
    const auto [before, after] = withField.tableBeforeAfter();
    std::printf("table mode with a 0.3 px field: %zu passes, last pass before %.4f px after %.4f px, RMS %.4f, result %d %ls\n",
                withField.tableCorrections().size(), before, after, withField.getRMS(), static_cast<int>(result), withField.refusal().c_str());
    for (const String& note : withField.runNotes())
        std::printf("  %ls\n", note.c_str());
    // The first pass's table takes most of the field out; a later table that
    // does not lower the error on views it was not fitted on is left out
    // (then the last pass shows no change).
    EXPECT_LE(after, before);
    EXPECT_GE(withField.tableCorrections().size(), 1u);
    // OpenCV's model alone on the same centres leaves the field in its residuals.
    std::vector<std::vector<cv::Point3f>> object;
    std::vector<std::vector<cv::Point2f>> image;
    observationLists(withField, object, image);
    cv::Mat K, D;
    std::vector<cv::Mat> rvecs, tvecs;
    const double plainRms = cv::calibrateCamera(object, image, {1280, 1024}, K, D, rvecs, tvecs, 0);
    std::printf("OpenCV alone on the fielded centres: RMS %.4f px\n", plainRms);
    EXPECT_GT(plainRms, 0.1);
    EXPECT_LT(withField.getRMS(), plainRms * 0.6);
    EXPECT_EQ(result, Calibration::CalibrationDone);
    EXPECT_TRUE(std::filesystem::exists(out.path() / "1" / "tableBased_0.png"));
    EXPECT_TRUE(std::filesystem::exists(out.path() / "1" / "tableBased_15.png"));
    // The texts hold their headers after every completed run.
    EXPECT_NE(questionable.view().find(L"Questionable quality areas"), std::wstring_view::npos);
    EXPECT_NE(bad.view().find(L"Areas of too bad quality"), std::wstring_view::npos);
    // The full model carries the summed tables: it predicts the fielded
    // centres better than the OpenCV model alone.
    cv::Mat Kt, Dt;
    trueModel(camera(), Kt, Dt);
    std::printf("table mode focal error %.4f %%\n", relativeFocalError(withField.cameraMatrix(), Kt) * 100);

    Calibration plain = loaded();
    fillViews(plain, camera(), *s_board, s_poses, 0.0, 12);
    (void)plain.runCalibration(questionable, bad, nullptr, 0);
    std::printf("table mode without a field: %zu passes, after %.5f px, focal error %.4f %%\n",
                plain.tableCorrections().size(), plain.tableBeforeAfter().second,
                relativeFocalError(plain.cameraMatrix(), Kt) * 100);
    // Nothing for a table to correct: none is kept.
    EXPECT_EQ(plain.tableCorrections().size(), 0u);
    EXPECT_LT(relativeFocalError(plain.cameraMatrix(), Kt), 0.0005);
    // Exact ellipse centres: the ellipse correction, renewed with every
    // iteration's model, leaves nothing of the centres' bias, and the lens
    // comes out as the truth over the whole image (measured 1.4e-4 px; the
    // uncorrected centres leave it tenths of a pixel off).
    const double exactLens =
        largestLensDifference(*plain.getSingleCameraCalibration(), camera(), imageGrid(camera()->imageSize()));
    std::printf("exact ellipse centres: largest lens difference to the truth %.5f px\n", exactLens);
    EXPECT_LT(exactLens, 0.002);

    // A second run on the same object skips the estimation and keeps the
    // tables it has (adding none where nothing is left to correct).
    Tam::Models::clearLog();
    const std::size_t tables = withField.tableCorrections().size();
    (void)withField.runCalibration(questionable, bad, nullptr, 0);
    EXPECT_EQ(logLinesWith(L" initial parameter guess done"), 0);
    EXPECT_GE(withField.tableCorrections().size(), tables);
}

TEST_F(CalibrationRun, TableModeKeepsTheLensModelWhereNoPointWasMeasured)
{
    // Noise alone (0.02 px, a detector's level): the lens model is exact, so
    // the tables can only fit noise. The board is seen in the middle of the
    // image; the corners hold no measured point.
    Calibration c = loaded();
    fillViews(c, camera(), *s_board, s_poses, 0.02, 21);
    String questionable, bad;
    (void)c.runCalibration(questionable, bad, nullptr, 0);
    std::vector<std::vector<cv::Point3f>> object;
    std::vector<std::vector<cv::Point2f>> image;
    observationLists(c, object, image);
    std::vector<cv::Point2f> measured;
    for (const auto& view : image)
        measured.insert(measured.end(), view.begin(), view.end());

    // Pixels of a 20 x 16 image grid more than 1.5 node spacings (137 px) from every measured point.
    const cv::Size size = camera()->imageSize();
    std::vector<cv::Point2f> unseen;
    for (const cv::Point2f& p : imageGrid(size)) {
        double nearest = 1e9;
        for (const cv::Point2f& m : measured)
            nearest = std::min(nearest, static_cast<double>(cv::norm(m - p)));
        if (nearest > 137.0)
            unseen.push_back(p);
    }
    ASSERT_GT(unseen.size(), 40u) << "the fixture leaves the image's edges unseen";

    // The tables there, and the made camera against the truth with and without them.
    const Tam::TableBasedDistortionCorrection table = c.getTableBasedCalibration();
    const auto lens = std::make_shared<Tam::SingleCameraCalibration>(c.cameraMatrix(), c.distortionParams());
    double largestTable = 0;
    for (const cv::Point2f& p : unseen)
        largestTable = std::max(largestTable, cv::norm(table.correctionAt(cv::Point2d(p))));
    const double withTables = largestLensDifference(*c.getSingleCameraCalibration(), camera(), unseen);
    const double lensAlone = largestLensDifference(*lens, camera(), unseen);
    std::printf("%zu unseen grid pixels: largest table correction %.4f px; largest difference to the truth %.4f px "
                "with the tables, %.4f px with the lens alone\n",
                unseen.size(), largestTable, withTables, lensAlone);
    // Continuing the measured area's noise into the corners gave 0.39 px there
    // in this fixture; held at zero the tables stay within a hundredth of a pixel of the
    // lens model (the bending links an unseen node faintly to a seen neighbour).
    EXPECT_LT(largestTable, 0.01);
    EXPECT_LT(withTables, lensAlone + 0.01);
}

TEST_F(CalibrationRun, RejectedEstimationInTableModeRunsEveryPassWithoutATable)
{
    // 1.5 px of noise: the board's RMS stays far above the 0.7 px gate.
    Calibration c = loaded();
    fillViews(c, camera(), *s_board, s_poses, 1.5, 5);
    String questionable(L"q"), bad(L"b");
    Tam::Models::clearLog();
    EXPECT_EQ(c.runCalibration(questionable, bad, nullptr, 0), Calibration::InitialEstimationFailed);
    EXPECT_EQ(logLinesWith(L"Cannot estimate initial parameter set"), 5);
    EXPECT_EQ(logLinesWith(L" rejected due to rms"), 5);
    EXPECT_EQ(logLinesWith(L" pass 5 left no correction table"), 1);
    EXPECT_TRUE(c.tableCorrections().empty());
    EXPECT_EQ(questionable, String(L"q"));
    EXPECT_FALSE(c.initialEstimationDone());
}

TEST_F(CalibrationRun, AViewWithoutMatchedPointsIsLeftOutInsteadOfEndingTheRun)
{
    // A wide camera (3000 x 2400) with eight views near its centre and one
    // whose circles all lie more than 750 px from the principal point: after
    // the estimation that view has no matched point.
    setPluginOptionValue<bool>(L"TableBasedCalibration", false);
    const Camera wide = std::make_shared<Tam::CameraSensorSimpleCV>(
        cv::Matx33d(1100, 0, 1500, 0, 1100, 1200, 0, 0, 1), std::vector<double>{-0.05, 0.02, 0, 0, 0}, cv::noArray(),
        cv::noArray(), cv::Size(3000, 2400));
    const cv::Vec3d centre(s_board->outline.x + s_board->outline.width / 2,
                           s_board->outline.y + s_board->outline.height / 2, 0);
    std::vector<Pose> poses;
    for (int v = 0; v < 8; ++v) {
        const cv::Matx33d R = sim::axisAngle({std::cos(v * 45 * kDeg), std::sin(v * 45 * kDeg), 0}, 30 * kDeg);
        poses.push_back({R, cv::Vec3d(0.02 * (v % 3 - 1), 0.02 * (v % 2), 0.45 + 0.03 * v) - R * centre});
    }
    poses.push_back({cv::Matx33d::eye(), cv::Vec3d(0.55, 0.3, 0.5) - centre});
    Calibration c = loaded();
    fillViews(c, wide, *s_board, poses, 0.05, 3);
    String q, b;
    Tam::Models::clearLog();
    EXPECT_EQ(c.runCalibration(q, b, nullptr, 0), Calibration::CalibrationDone);
    EXPECT_GE(logLinesWith(L" view 8 left out of the calibration: 0 valid points"), 1);
    cv::Mat Kt, Dt;
    trueModel(wide, Kt, Dt);
    EXPECT_LT(relativeFocalError(c.cameraMatrix(), Kt), 0.001);
}

TEST_F(CalibrationRun, OrdinaryCornerNoiseIsNoBadAreaAndGetsNoTable)
{
    // 0.15 px of noise per coordinate, the lens exact: nothing systematic is
    // left for a cell to show or for a table to correct on unseen views.
    Calibration c = loaded();
    fillViews(c, camera(), *s_board, s_poses, 0.15, 21);
    String questionable, bad;
    EXPECT_EQ(c.runCalibration(questionable, bad, nullptr, 0), Calibration::CalibrationDone) << bad;
    EXPECT_TRUE(c.tableCorrections().empty());
    ASSERT_FALSE(c.runNotes().empty());
    EXPECT_NE(c.runNotes().back().view().find(L"does not lower the error on views it was not fitted on"),
              std::wstring_view::npos);
}

TEST(CalibrationQualityCellsTest, CountsLimitsAndCellsLeftOfTheImage)
{
    // n equal residuals in one cell: the systematic error is their length, with no scatter.
    struct Case {
        const char* what;
        int count;
        double error;
        bool judged, questionable, bad;
    };
    const Case cases[] = {
        {"24 residuals are not judged", 24, 0.5, false, false, false},
        {"25 residuals are judged", 25, 0.5, true, true, true},
        {"an error just below 0.1 is no finding", 25, 0.099, true, false, false},
        {"an error just above 0.1 is questionable", 25, 0.101, true, true, false},
        {"an error just below 0.15 is questionable only", 25, 0.149, true, true, false},
        {"an error just above 0.15 is bad", 25, 0.151, true, true, true},
    };
    for (const Case& c : cases) {
        CalibrationQualityCells cells;
        for (int i = 0; i < c.count; ++i)
            cells.add({300 + static_cast<float>(i), 100}, cv::Point2f(0.6f, 0.8f) * static_cast<float>(c.error));
        cells.finalise();
        String q, b;
        const CalibrationQualityCells::Findings f = cells.judge(q, b);
        EXPECT_EQ(cells.cells().size(), c.judged ? 1u : 0u) << c.what;
        EXPECT_EQ(f.questionable, c.questionable) << c.what;
        EXPECT_EQ(f.bad, c.bad) << c.what;
        EXPECT_EQ(q.view().find(L"x: 200 to: 400\ny: 0 to: 200\n") != std::wstring_view::npos, c.questionable) << c.what;
        EXPECT_EQ(b.view().find(L"x: 200 to: 400\ny: 0 to: 200\n") != std::wstring_view::npos, c.bad) << c.what;
        EXPECT_NE(q.view().find(L"Please inspect images"), std::wstring_view::npos) << c.what;
    }

    // A residual left of the image (x = -50) has a cell of its own, not cell 0.
    CalibrationQualityCells cells;
    for (int i = 0; i < 25; ++i) {
        cells.add({-50.f, 10.f}, {0.3f, 0.4f});
        cells.add({50.f, 10.f}, {0.01f, 0.f});
    }
    cells.finalise();
    ASSERT_EQ(cells.cells().size(), 2u);
    EXPECT_EQ(cells.cells().at({-1, 0}).rect, cv::Rect(-200, 0, 200, 200));
    EXPECT_NEAR(cells.cells().at({0, 0}).mean, 0.01, 1e-6);
    String q, b;
    cells.judge(q, b);
    EXPECT_NE(b.view().find(L"x: -200 to: 0\ny: 0 to: 200\nError: 0.5\n\n"), std::wstring_view::npos) << b;
    EXPECT_EQ(q.view().find(L"x: 0 to:"), std::wstring_view::npos) << q;
}

TEST(CalibrationQualityCellsTest, ACellIsJudgedByWhatItsOwnObservationsShow)
{
    // Gaussian corner noise of `sigma` px per axis around a systematic error
    // `bias` (along x) in one cell of `count` residuals.
    struct Case {
        const char* what;
        int count;
        double sigma, bias;
        bool questionable, bad;
    };
    const Case cases[] = {
        // Ordinary photographs: 0.15 px noise, mean length about 0.19 px, no bias.
        {"0.15 px noise without bias, 25 points", 25, 0.15, 0.0, false, false},
        {"0.15 px noise without bias, 2000 points", 2000, 0.15, 0.0, false, false},
        {"a 0.3 px bias under 0.15 px noise is bad", 25, 0.15, 0.3, true, true},
        {"a 0.13 px bias that many points show is questionable", 2000, 0.15, 0.13, true, false},
        {"a 0.16 px bias that 25 noisy points cannot show", 25, 0.4, 0.16, false, false},
    };
    for (const Case& c : cases) {
        std::mt19937_64 rng(7);
        std::normal_distribution<double> noise(0.0, c.sigma);
        CalibrationQualityCells cells;
        for (int i = 0; i < c.count; ++i)
            cells.add({500.f + static_cast<float>(i % 150), 300.f},
                      cv::Point2f(static_cast<float>(c.bias + noise(rng)), static_cast<float>(noise(rng))));
        cells.finalise();
        String q, b;
        const CalibrationQualityCells::Findings f = cells.judge(q, b);
        EXPECT_EQ(f.questionable, c.questionable) << c.what;
        EXPECT_EQ(f.bad, c.bad) << c.what;
        if (c.bias == 0.0) { // the fixed 0.15 px limit on the mean length called these bad
            EXPECT_GT(cells.cells().begin()->second.mean, 0.15) << c.what;
        }
    }
}
