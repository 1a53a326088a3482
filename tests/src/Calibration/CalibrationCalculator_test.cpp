// The multi-camera calibration calculator on a synthetic capture of the
// simulated rig before three coded boards (40 frames, 0.1 px centre noise,
// the true ellipse bias in every centre): started from the perturbed
// factory model, scored against the rig's truth, cross-checked with
// pairwise cv::stereoCalibrate and with Ceres on the same residuals; its
// log of steps, its reports, the deactivation of coded markers, the RMS
// helpers and what it does without its models or with fewer cameras.
#include "src/Calibration/CalibrationCalculator.h"
#include "src/Calibration/CalibrationFitSolver.h"

#include "tests/support/CalibrationFitCeres.h"
#include "tests/support/MultiBoardRig.h"
#include "tests/support/ScratchFolder.h"

#include "TamLib/Models.h"

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>

#include <limits>
#include <memory>
#include <set>
#include <sstream>

namespace {

using namespace multiboard_test;
using scratch_test::ScratchFolder;
using Fit = Tam::CameraCalibrationFit;

// The log is shared by all tests of the program and is not cleared here. Callers compare with a
// count taken before, or ask for at least so many lines.
int logLinesWith(const wchar_t* part)
{
    int n = 0;
    for (const auto& line : Tam::Models::logLines())
        n += line.text.view().find(part) != std::wstring_view::npos;
    return n;
}

// Sets the three models that processObservations() insists on: frames, boards and cameras. Without
// them it returns -1. The cameras start from startCalibration, not from the rig's truth.
std::unique_ptr<CalibrationCalculator> calculatorFor(const RigCapture& capture)
{
    auto calculator = std::make_unique<CalibrationCalculator>(capture.observations);
    calculator->setSystemPositioner(capture.rigPoses.size());
    calculator->setBoards(capture.detectors);
    calculator->setChannelsByCaptureCalibration(capture.startCalibration);
    return calculator;
}

// One solve of the 40-frame capture for the whole suite, with the log lines it wrote.
class SolvedRig : public ::testing::Test {
protected:
    static constexpr double kSigma = 0.1;
    // Runs once, before the first test of the suite. All tests then read the same solved
    // calculator, so none of them may solve again or change it.
    static void SetUpTestSuite()
    {
        s_folder = std::make_unique<ScratchFolder>("calculator");
        s_capture = std::make_unique<RigCapture>(makeCapture(40, kSigma, s_folder->path()));
        // Remembers the length of the log, so that s_log receives the lines of this solve and not
        // those of earlier tests.
        const std::size_t before = Tam::Models::logLines().size();
        s_calculator = calculatorFor(*s_capture);
        s_result = s_calculator->processObservations();
        const auto lines = Tam::Models::logLines();
        for (std::size_t i = before; i < lines.size(); ++i)
            s_log.push_back(lines[i].text.wstr());
    }
    // Releases in the reverse order of creation: the calculator before the capture it was built
    // from, and the folder last.
    static void TearDownTestSuite()
    {
        s_calculator.reset();
        s_capture.reset();
        s_folder.reset();
        s_log.clear();
    }
    // Counts in the saved lines of the one solve. Unlike logLinesWith, its answer does not change
    // when later tests write to the log, so exact counts can be expected.
    static int logged(const std::wstring& part)
    {
        int n = 0;
        for (const auto& l : s_log)
            n += l.find(part) != std::wstring::npos;
        return n;
    }
    static inline std::unique_ptr<ScratchFolder> s_folder;
    static inline std::unique_ptr<RigCapture> s_capture;
    static inline std::unique_ptr<CalibrationCalculator> s_calculator;
    // Starts at a value that is neither the 0 of a solve nor the -1 of a refusal, so a solve that
    // never ran cannot pass for either.
    static inline int s_result = -2;
    static inline std::vector<std::wstring> s_log;
};

TEST_F(SolvedRig, ResultWithinTheAims)
{
    ASSERT_EQ(s_result, 0);
    const RigCapture& capture = *s_capture;
    // Begins as a copy of the starting model, into which getResult writes the solved cameras.
    VgCaptureCalibration result = capture.startCalibration;
    ASSERT_EQ(s_calculator->getResult(result), 0);
    std::printf("final RMS %.4f px over %d markers (sigma %.2f)\n", s_calculator->getRMS(), s_calculator->getNumUsedObs(), kSigma);
    // The 2-D RMS of the centre noise is sigma; the fit takes some of it up
    // (its parameters over twice the markers, about 5 %).
    EXPECT_NEAR(s_calculator->getRMS(), kSigma, 0.1 * kSigma);
    // Extrinsics are relative to camera 10, so channels 20 and 21 are the two that have any to
    // compare. The starting error is printed beside the solved one to show how far the fit moved.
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
        const double rms = s_calculator->getChannelRMS(channel, 0);
        std::printf("channel %d: f %.3f / %.3f (true %.3f), c %.3f %.3f (true %.3f %.3f), k1 %.5f (true %.5f), RMS %.4f\n",
                    channel, K.at<double>(0, 0), K.at<double>(1, 1), Kt.at<double>(0, 0), K.at<double>(0, 2),
                    K.at<double>(1, 2), Kt.at<double>(0, 2), Kt.at<double>(1, 2), D.at<double>(0), Dt.at<double>(0), rms);
        // A relative bound: a focal length of 1000 px may be off by less than 1 px.
        EXPECT_LT(std::abs(K.at<double>(0, 0) / Kt.at<double>(0, 0) - 1.0), 1e-3) << channel;
        // One camera's share has a third of the markers: its RMS scatters more.
        EXPECT_NEAR(rms, kSigma, 0.15 * kSigma) << channel;
        EXPECT_EQ(rms, s_calculator->getChannelRMS(channel, 7)) << "the second argument is not used";
    }
}

// An independent check: OpenCV estimates the pose between two cameras from shared board views,
// without the calculator's frame poses or its joint fit.
TEST_F(SolvedRig, PairwiseStereoCalibrateAgrees)
{
    // cv::stereoCalibrate on every marker two cameras both measured on one
    // board in one frame (coded ones too), with the calculator's intrinsics held.
    const RigCapture& capture = *s_capture;
    VgCaptureCalibration result;
    s_calculator->getResult(result);
    for (int other : {20, 21}) {
        // One map for camera 10 and one for the other camera, keyed by frame, board and marker, so
        // that the same physical marker can be looked up in both.
        std::map<std::tuple<int, int, int>, cv::Point2f> seen[2];
        // Unassigned markers have no board position and outliers would spoil the estimate, so both
        // are dropped. Deactivated ones are not tested for, which is how the coded markers get in.
        for (const auto& o : s_calculator->observations())
            if (o->assigned() && !o->Outlier() && (o->CameraID() == 10 || o->CameraID() == other)) {
                const cv::Vec2d c = o->correctedCenter();
                seen[o->CameraID() == 10 ? 0 : 1][{o->FrameID(), o->BoardID(), o->MarkerID()}] = cv::Point2f(cv::Vec2f(c));
            }
        // Per frame and board three lists that must stay parallel: board point, image point in
        // camera 10, image point in the other camera. They are filled together, and only when both
        // cameras have the marker.
        std::map<std::pair<int, int>, std::tuple<std::vector<cv::Point3f>, std::vector<cv::Point2f>, std::vector<cv::Point2f>>> views;
        for (const auto& [key, p] : seen[0]) {
            const auto it = seen[1].find(key);
            if (it == seen[1].end())
                continue;
            const auto [frame, board, marker] = key;
            auto& v = views[{frame, board}];
            std::get<0>(v).push_back(cv::Point3f(s_calculator->boardsPositioner()->getBoard(board).at(marker)));
            std::get<1>(v).push_back(p);
            std::get<2>(v).push_back(it->second);
        }
        std::vector<std::vector<cv::Point3f>> object;
        std::vector<std::vector<cv::Point2f>> image1, image2;
        // A view needs at least 8 shared markers. One with 7 is left out, as so few points hold
        // its board pose poorly.
        for (const auto& [key, v] : views)
            if (std::get<0>(v).size() >= 8) {
                object.push_back(std::get<0>(v));
                image1.push_back(std::get<1>(v));
                image2.push_back(std::get<2>(v));
            }
        // Out of at most 40 frames times 3 boards = 120 views. With fewer than 20 the comparison
        // would say little, so the test stops.
        ASSERT_GE(object.size(), 20u);
        cv::Mat K1, D1, K2, D2, R, T, E, F;
        result.calibration(10)->getBestFitCVModel(K1, D1);
        result.calibration(other)->getBestFitCVModel(K2, D2);
        // With the intrinsics fixed, the solve is left with the pose between the cameras and one
        // board pose per view. K and D go in as solved by the calculator, so a difference in the
        // result comes from the extrinsics.
        const double rms = cv::stereoCalibrate(object, image1, image2, K1, D1, K2, D2, cv::Size(1280, 1024), R, T, E, F,
                                               cv::CALIB_FIX_INTRINSIC,
                                               cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 30, 1e-9));
        // Wrapped as a camera model, so the same error measure serves the stereo result, the truth
        // and the calculator.
        Tam::CameraSensorSimpleCV stereo(K2, D2, R, T);
        const PoseError vsTruth = relativePoseError(stereo, *capture.trueCalibration.calibration(other));
        const PoseError vsCalculator = relativePoseError(stereo, *result.calibration(other));
        std::printf("stereo 10-%d over %zu views (RMS %.3f): truth %.5f deg %.4f mm, calculator %.5f deg %.4f mm\n", other,
                    object.size(), rms, vsTruth.degrees, vsTruth.millimetres, vsCalculator.degrees, vsCalculator.millimetres);
        // Both estimates carry their own noise (the pair sees fewer frames of
        // the rig at once, the calculator drops the coded markers): they
        // agree within the aims' sum.
        EXPECT_LT(vsCalculator.degrees, 0.04) << other;
        EXPECT_LT(vsCalculator.millimetres, 0.2) << other;
        EXPECT_LT(vsTruth.degrees, 0.04) << other;
        EXPECT_LT(vsTruth.millimetres, 0.2) << other;
    }
}

TEST_F(SolvedRig, CeresOnTheSameResidualsFindsTheSameMinimum)
{
#ifndef KYR_HAVE_CERES
    GTEST_SKIP() << "built without Ceres";
#else
    const CalibrationCalculator& c = *s_calculator;
    // Built from the calculator's own models and observations, so both solvers below see the
    // residuals of the real solve.
    const Fit fit(c.cams(), c.system(), c.boardsPositioner(), c.observations(), false);
    // The solved models as one parameter vector. The Blocks of the fit give the offsets into it.
    const Eigen::VectorXd solved = Fit::toEigen(c.cams(), c.system(), c.boardsPositioner());
    Eigen::VectorXd r;
    fit(solved, r);
    const double sumSolved = r.squaredNorm();
    // Both from the same point off the minimum: focal lengths 3 px, every
    // pose 1 mrad and 1 mm (alternating signs).
    Eigen::VectorXd start = solved;
    // Many observations share the same parameter blocks. Collecting the offsets in sets makes sure
    // that each block is shifted once, not once per observation.
    std::set<int> intrinsics, poses;
    for (const Fit::Blocks& b : fit.blocks()) {
        intrinsics.insert(b.intrinsics);
        // A negative offset is no place in the vector, so it is left out; using it below would
        // index before the start.
        for (int p : {b.camera, b.frame, b.board})
            if (p >= 0)
                poses.insert(p);
    }
    for (int p : intrinsics)
        for (int k = 0; k < 2; ++k)
            start[p + k] += 3.0;
    // The sign runs on from one pose to the next. Six flips bring it back to plus, so each pose is
    // shifted by +1e-3, -1e-3, +1e-3, -1e-3, +1e-3, -1e-3.
    int sign = 1;
    for (int p : poses)
        for (int k = 0; k < 6; ++k, sign = -sign)
            start[p + k] += sign * 1e-3;
    // Two copies of one start, as each solver overwrites its vector with its result.
    Eigen::VectorXd ours = start, theirs = start;
    const LeastSquares::Summary s = calibration_fit::minimise(fit, ours);
    const fit_ceres::Result ceres = fit_ceres::solve(fit, c.cams(), c.boardsPositioner(), theirs);
    ASSERT_TRUE(ceres.converged);
    std::printf("sum of squares: solved %.6f, ours %.6f (%d evaluations), Ceres %.6f (%d iterations); "
                "largest parameter difference %.3g\n",
                sumSolved, 2.0 * s.finalCost, s.evaluations, ceres.sum, ceres.iterations, (ours - theirs).cwiseAbs().maxCoeff());
    // finalCost is half the sum of squares, hence the factor 2. The bound is relative: for a sum
    // of 100 the two may differ by 1e-5.
    EXPECT_NEAR(2.0 * s.finalCost, ceres.sum, 1e-7 * ceres.sum);
    EXPECT_NEAR(2.0 * s.finalCost, sumSolved, 1e-7 * sumSolved);
    // The two stop at their own tolerances on a flat minimum: focal lengths
    // and principal points to 1e-3 px, distortion to 1e-6, poses to 1e-6
    // (radians, metres), all far below what the noise leaves.
    std::set<int> pixels, distortion;
    // Each camera has nine values: offsets 0 to 3 are focal lengths and principal point in pixels,
    // 4 to 8 the distortion.
    for (int p : intrinsics)
        for (int k = 0; k < 9; ++k)
            (k < 4 ? pixels : distortion).insert(p + k);
    // Whatever is not a pixel value, so distortion and poses alike, gets the tighter bound of
    // 1e-6.
    for (Eigen::Index i = 0; i < ours.size(); ++i)
        EXPECT_NEAR(ours[i], theirs[i], pixels.count(static_cast<int>(i)) ? 1e-3 : 1e-6) << i;
#endif
}

TEST_F(SolvedRig, LogsEveryStepAndStopsIdentifyingWhenNothingIsAdded)
{
    // The identification loop: a pass that identifies more than the one
    // before runs another; the first pass finds the uncoded markers, the
    // second no more.
    const int passes = logged(L" first all - no ellipse correction RMS 2d");
    EXPECT_GE(passes, 2);
    EXPECT_EQ(logged(L" first all - with ellipse correction RMS 2d"), 2);
    // The search text is also part of the "reassigned outlier removed" line, so one line of each
    // kind makes two. The reassigned kind is counted alone further down.
    EXPECT_EQ(logged(L" outlier removed  RMS 2d"), 2); // and the reassigned one
    EXPECT_EQ(logged(L" reassigned all  RMS 2d"), 1);
    EXPECT_EQ(logged(L" reassigned outlier removed  RMS 2d"), 1);
    EXPECT_EQ(logged(L"identified "), 1);
    EXPECT_EQ(logged(L"set reference board: 1"), 1);
    EXPECT_EQ(logged(L"initResults framePositions 39 loc"), 1);
    EXPECT_EQ(logged(L"ch 21 params: "), 5);
    // Every coded observation ends deactivated, every other one in use or an outlier.
    int coded = 0, deactivated = 0;
    // Equal totals could hide a coded marker left active and an uncoded one deactivated in its
    // place. So each deactivated observation must also have a marker id above 1000.
    for (const auto& o : s_calculator->observations()) {
        coded += o->code() >= 1000;
        deactivated += o->Deactivated();
        if (o->Deactivated()) {
            EXPECT_GT(o->MarkerID(), 1000);
        }
    }
    EXPECT_EQ(deactivated, coded);
}

// Reads the text reports back with sscanf, so a changed word, field order or missing number fails
// the test, and then compares the values with each other.
TEST_F(SolvedRig, Reports)
{
    const CalibrationCalculator& c = *s_calculator;
    std::ostringstream poses;
    c.appendFrameAndBoardPositions(poses);
    std::istringstream lines(poses.str());
    std::string line;
    std::vector<std::string> kinds;
    while (std::getline(lines, line)) {
        int id = 0;
        double v[6];
        char kind[32];
        // Eight conversions: the kind, the id and six numbers. The width 31 leaves room for the
        // terminating zero in kind[32].
        ASSERT_EQ(std::sscanf(line.c_str(), "%31s id %d  tvec %lf %lf %lf rvec %lf %lf %lf", kind, &id, v, v + 1, v + 2,
                              v + 3, v + 4, v + 5), 8) << line;
        kinds.push_back(kind);
    }
    // Three board lines come first, then one line for each of the 40 frames.
    ASSERT_EQ(kinds.size(), 3u + 40u);
    EXPECT_EQ(std::count(kinds.begin(), kinds.begin() + 3, "boardPosition"), 3);
    EXPECT_EQ(std::count(kinds.begin() + 3, kinds.end(), "framePosition"), 40);
    // Board 1 is the reference that the other poses are expressed in, so its own pose is printed
    // as exactly zero.
    EXPECT_NE(poses.str().find("boardPosition id 1  tvec 0.000000 0.000000 0.000000 rvec 0.000000 0.000000 0.000000\n"),
              std::string::npos);

    for (int channel : kChannels) {
        std::ostringstream errors;
        const double mean = c.appendErrors(errors, 5, channel);
        std::istringstream in(errors.str());
        double sum = 0;
        int n = 0;
        while (std::getline(in, line)) {
            int f, cam, board, marker;
            double ex, ey, rad, tan, px, py, X, Y, Z;
            ASSERT_EQ(std::sscanf(line.c_str(), "fr %d cam %d board %d errX %lf errY %lf errRad %lf errTan %lf meaXY %lf %lf "
                                                "camLocalXYZ %lf %lf %lf marker %d ",
                                  &f, &cam, &board, &ex, &ey, &rad, &tan, &px, &py, &X, &Y, &Z, &marker), 13) << line;
            EXPECT_EQ(line.back(), ' ');
            EXPECT_EQ(f, 5);
            EXPECT_EQ(cam, channel);
            EXPECT_GT(Z, 0.5);
            // Board ids count from 1 and the detectors from 0: board 2 is detectors[1].
            const auto& detector = *s_capture->detectors[static_cast<std::size_t>(board - 1)];
            EXPECT_FALSE(marker > 1000 && marker < detector.getUncodedMarkerStartId()) << "coded markers are out of the fit";
            // Radial and tangential parts make up the error (6 decimals printed).
            EXPECT_NEAR(rad * rad + tan * tan, ex * ex + ey * ey, 1e-5);
            // The reported value is the mean length of the error vectors, not their RMS, so the
            // check adds up lengths.
            sum += std::hypot(ex, ey);
            ++n;
        }
        // Also keeps the division below from running with n = 0.
        ASSERT_GT(n, 5) << channel;
        EXPECT_NEAR(mean, sum / n, 1e-5);
        EXPECT_LT(mean, 3 * kSigma);
        if (channel == 10) {
            std::ostringstream reference;
            c.appendErrors(reference, 5, -1);
            EXPECT_EQ(reference.str(), errors.str()) << "-1 stands for channel 10";
        }
    }

    // The projected markers outnumber the measured ones (the coded markers
    // are out of the fit, a few are not found): lines pair them by marker.
    const Fit fit(c.cams(), c.system(), c.boardsPositioner(), c.observations(), false);
    // Sums over the three boards for frame 5 and camera 20: all board markers that are projected,
    // the coded ones among them, and those with a measured error.
    std::size_t projected = 0, coded = 0, measured = 0;
    for (int board : c.boardsPositioner()->getBoardIDs()) {
        std::pair<std::vector<int>, std::vector<cv::Point3d>> markers;
        projected += fit.projectBoardPts(c.system(), 5, c.cams(), 20, board, c.boardsPositioner(), nullptr, &markers, nullptr).size();
        const int uncodedStart = s_capture->detectors[static_cast<std::size_t>(board - 1)]->getUncodedMarkerStartId();
        coded += static_cast<std::size_t>(
            std::count_if(markers.first.begin(), markers.first.end(), [&](int id) { return id > 1000 && id < uncodedStart; }));
        measured += fit.getProjectionErrors(c.system(), 5, c.cams(), 20, board, c.boardsPositioner()).size();
    }
    std::ostringstream errors20;
    c.appendErrors(errors20, 5, 20);
    const std::string text20 = errors20.str();
    const auto lineCount = static_cast<std::size_t>(std::count(text20.begin(), text20.end(), '\n'));
    EXPECT_GT(coded, 10u);
    // At most the uncoded markers can have an error, and fewer do when some were not found.
    // Pairing projections and measurements by position instead of marker id would therefore mix
    // them up.
    EXPECT_LE(measured, projected - coded);
    EXPECT_EQ(lineCount, measured);

    // A black image, so every pixel that is not zero afterwards was drawn.
    cv::Mat image(1024, 1280, CV_8UC3, cv::Scalar::all(0));
    const int before = logLinesWith(L" RMS Frame 5 : "), crossBefore = logLinesWith(L"(nonRadComp ");
    c.drawErrors(image, 5, 20, {0, 0, 255});
    // Per board its RMS; per board with errors that RMS with its cross part.
    const int cross = logLinesWith(L"(nonRadComp ") - crossBefore;
    // Both kinds of line contain " RMS Frame 5 : ". If all three boards have errors there are six
    // such lines; taking off the three cross lines leaves one per board.
    EXPECT_EQ(logLinesWith(L" RMS Frame 5 : ") - before - cross, 3);
    EXPECT_GE(cross, 2);
    std::vector<cv::Mat> planes;
    cv::split(image, planes);
    // OpenCV stores blue, green, red, so the colour (0, 0, 255) passed above ends up in plane 2.
    EXPECT_GT(cv::countNonZero(planes[2] == 255), 100);                   // the error lines
    EXPECT_GT(cv::countNonZero((planes[1] == 255) & (planes[0] == 0)), 10);   // the measured centres
    // countNonZero takes a single channel, hence the reshape. The caption is looked for in the
    // upper left corner, 200 by 20 pixels.
    EXPECT_GT(cv::countNonZero(image(cv::Rect(0, 0, 200, 20)).reshape(1) > 0), 10); // the caption
}

TEST(CalibrationCalculator, RmsOfResidualVectors)
{
    // x and y alternate, so these are three points: (3, 4), (0, 0) and (1, 2). The 2-D RMS divides
    // by points, sqrt(30 / 3) = 3.162, and the 1-D RMS by values, sqrt(30 / 6) = 2.236. The
    // squares of the X and Y values add up to the square of the 2-D one.
    const Eigen::VectorXd r = (Eigen::VectorXd(6) << 3, 4, 0, 0, 1, 2).finished();
    EXPECT_DOUBLE_EQ(CalibrationCalculator::get2dRMS(r), std::sqrt((9 + 16 + 0 + 1 + 4) / 3.0));
    EXPECT_DOUBLE_EQ(CalibrationCalculator::getXRMS(r), std::sqrt((9 + 0 + 1) / 3.0));
    EXPECT_DOUBLE_EQ(CalibrationCalculator::getYRMS(r), std::sqrt((16 + 0 + 4) / 3.0));
    EXPECT_DOUBLE_EQ(CalibrationCalculator::get1dRMS(r), std::sqrt(30.0 / 6.0));
    // No residual at all: 0, never NaN.
    const Eigen::VectorXd none;
    for (double v : {CalibrationCalculator::get2dRMS(none), CalibrationCalculator::getXRMS(none),
                     CalibrationCalculator::getYRMS(none), CalibrationCalculator::get1dRMS(none)})
        EXPECT_EQ(v, 0.0);
}

TEST(CalibrationCalculator, ErrorAlongAndAcrossADirection)
{
    struct Case {
        cv::Point2d e, r;
        double along, across;
    };
    // In the first two rows the error lies on opposite sides of the direction, yet `across` is
    // positive in both: it has no sign. `along` does, as the third row shows. In the last two rows
    // no angle can be formed, so the full error length counts as `along`, for example 0.5 for
    // (0.3, 0.4).
    const Case cases[] = {
        {{0.3, -0.4}, {2, 0}, 0.3, 0.4},       // radial part along U
        {{0.3, -0.4}, {0, -2}, 0.4, 0.3},      // the perpendicular (U.y, -U.x) of U = (2, 0)
        {{-1, 0}, {1, 0}, -1, 0},              // against the direction
        {{5e-6, 0}, {1, 1}, 5e-6, 0},          // an error below 1e-5: its length, no angle
        {{0.3, 0.4}, {1e-6, 0}, 0.5, 0},       // a direction below 1e-5
    };
    for (const Case& c : cases) {
        const auto [along, across] = CalibrationCalculator::alongAndAcross(c.e, c.r);
        EXPECT_NEAR(along, c.along, 1e-12) << c.e << c.r;
        EXPECT_NEAR(across, c.across, 1e-12) << c.e << c.r;
    }
}

// A coded marker is deactivated if its id lies above 1000 and below the first uncoded id of its
// board, which is one more than the highest code in the board file.
TEST(CalibrationCalculator, DeactivatesCodedMarkersBelowTheUncodedStart)
{
    ScratchFolder folder("calculator");
    // Writes a small board file and loads it through the real detector, so the uncoded start comes
    // from the file's codes and is not set by hand.
    auto board = [&](int id, std::initializer_list<double> codes, const char* name) {
        const std::string path = (folder.path() / name).string();
        {
            // The inner scope closes the storage, which finishes the file before the detector
            // reads it.
            cv::FileStorage fs(path, cv::FileStorage::WRITE | cv::FileStorage::FORMAT_YAML);
            cv::Mat m;
            // Each coded marker is a row of code, x, y and z, with x growing by 0.1 so that no two
            // markers coincide.
            double x = 0;
            for (double c : codes)
                m.push_back(cv::Mat((cv::Mat_<double>(1, 4) << c, x += 0.1, 0, 0)));
            fs << "boardID" << id << "codedMarkerCoordinates" << m << "additionalMarkerCoordinates"
               << cv::Mat((cv::Mat_<double>(1, 3) << 0, 0.5, 0));
        }
        Vek_1_1::SmartPtr<ExtendedBoardDetector> d(new ExtendedBoardDetector);
        // An EXPECT, because ASSERT macros return without a value and cannot stand in a lambda
        // that returns the detector.
        EXPECT_EQ(d->loadFromFile(Vek_1_1::String(path.c_str())), 0);
        return d;
    };
    // Board 1: codes up to 1005 (start 1006); board 2 first up to 1010, then
    // again with codes up to 1003 (the later detector's start, 1004, counts).
    const CalibrationCalculator::Boards boards = {board(1, {1000, 1001, 1002, 1005}, "a.cpd"),
                                                  board(2, {1001, 1002, 1003, 1010}, "b.cpd"),
                                                  board(2, {1001, 1002, 1003, 1000}, "c.cpd")};
    struct Case {
        int board, marker;
        bool deactivated;
    };
    // Both limits are exclusive: 1000 and the start 1006 stay active on board 1. Board -1 and
    // board 7 have no detector, so nothing there is touched. On board 2 marker 1005 stays active
    // because the later file sets the start to 1004; the earlier one would have made it 1011.
    const Case cases[] = {{1, 1001, true},  {1, 1005, true},  {1, 1000, false}, {1, 1006, false}, {1, 5, false},
                          {-1, 1001, false}, {7, 1001, false}, {2, 1003, true},  {2, 1005, false}};
    Fit::Observations list;
    for (const Case& c : cases)
        Fit::addObservation(list, 0, 10, Tam::CircularMarker{}, c.board, c.marker);
    // Returns how many were deactivated: 1001 and 1005 on board 1 and 1003 on board 2.
    EXPECT_EQ(CalibrationCalculator::deactivateCodedMarker(list, boards), 3);
    for (std::size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(list[i]->Deactivated(), cases[i].deactivated) << cases[i].board << " " << cases[i].marker;

    // The positioner holds the later board 2; the first detector is the reference.
    CalibrationCalculator calculator(list);
    // An empty list is refused and leaves no positioner behind, not an empty one.
    EXPECT_EQ(calculator.setBoards({}), -1);
    EXPECT_GE(logLinesWith(L"empty boards vector passed"), 1);
    EXPECT_FALSE(calculator.boardsPositioner());
    ASSERT_EQ(calculator.setBoards(boards), 0);
    EXPECT_EQ(calculator.boardsPositioner()->refID(), 1);
    // Code 1010 stands in the first file of board 2 only and 1000 in the second only, so the two
    // counts show that the later board replaced the earlier and was not merged with it.
    EXPECT_EQ(calculator.boardsPositioner()->getBoard(2).count(1010), 0u);
    EXPECT_EQ(calculator.boardsPositioner()->getBoard(2).count(1000), 1u);
}

// Calls every report on a calculator that could not solve. They must return 0, write no text and
// leave the image black.
TEST(CalibrationCalculator, WithoutItsModelsNothingIsSolved)
{
    ScratchFolder folder("calculator");
    RigCapture capture = makeCapture(2, 0.1, folder.path());
    CalibrationCalculator calculator(capture.observations);
    EXPECT_EQ(calculator.processObservations(), -1); // no model objects at all
    calculator.setSystemPositioner(2);
    calculator.setBoards(capture.detectors);
    EXPECT_EQ(calculator.processObservations(), -1); // no cameras
    // One line for each of the two refused calls; earlier tests may have added more to the shared
    // log.
    EXPECT_GE(logLinesWith(L"cannot solve: frames, boards and cameras must be set first"), 2);
    EXPECT_EQ(calculator.getRMS(), 0.0);
    EXPECT_EQ(calculator.getChannelRMS(10, 0), 0.0);
    std::ostringstream out;
    calculator.appendFrameAndBoardPositions(out);
    EXPECT_EQ(calculator.appendErrors(out, 0, 10), 0.0);
    cv::Mat image(10, 10, CV_8UC3, cv::Scalar::all(0));
    calculator.drawErrors(image, 0, 10, {0, 0, 255});
    EXPECT_TRUE(out.str().empty());
    EXPECT_EQ(cv::countNonZero(image.reshape(1)), 0);
    VgCaptureCalibration record = capture.startCalibration;
    EXPECT_EQ(calculator.getResult(record), -1);

    // Observations of no known board: every step runs over nothing and the RMS is 0, not NaN.
    Fit::Observations strangers;
    for (const auto& o : capture.observations)
        if (o->code() >= 1000) {
            Tam::CircularMarker m;
            m.ellipse = o->ellipse();
            // Moves the code away from all codes on the boards, for example 1001 to 21001. With
            // board 99, which no detector has, the markers cannot be assigned by either number.
            m.id = o->code() + 20000;
            Fit::addObservation(strangers, o->FrameID(), o->CameraID(), m, 99, m.id);
        }
    // Here all three models are set, so the call gets past the check for missing models and has to
    // cope with observations it cannot use.
    CalibrationCalculator lost(strangers);
    lost.setSystemPositioner(2);
    lost.setBoards(capture.detectors);
    lost.setChannelsByCaptureCalibration(capture.startCalibration);
    EXPECT_EQ(lost.processObservations(), -1);
    EXPECT_EQ(lost.getRMS(), 0.0);
    EXPECT_EQ(lost.getNumUsedObs(), 0);
    EXPECT_EQ(lost.getChannelRMS(20, 0), 0.0);
}

TEST(CalibrationCalculator, TwoCamerasOnly)
{
    ScratchFolder folder("calculator");
    RigCapture capture = makeCapture(16, 0.1, folder.path());
    // Camera 21 is taken out twice, here from the calibration and below from the observations, so
    // neither side refers to a camera the other lacks.
    capture.startCalibration.setCameraCalibration(21, nullptr);
    Fit::Observations two;
    for (const auto& o : capture.observations)
        if (o->CameraID() != 21)
            two.push_back(o);
    capture.observations = two;
    const auto calculator = calculatorFor(capture);
    ASSERT_EQ(calculator->processObservations(), 0);
    VgCaptureCalibration record = capture.startCalibration;
    // Taken before getResult, which must leave the entry of a camera outside the solve as it is.
    const auto before21 = record.calibration(21);
    ASSERT_EQ(calculator->getResult(record), 0);
    EXPECT_EQ(record.calibration(21), before21);
    const PoseError e = relativePoseError(*record.calibration(20), *capture.trueCalibration.calibration(20));
    std::printf("two cameras, 16 frames: RMS %.4f, channel 20 off %.4f deg %.4f mm\n", calculator->getRMS(), e.degrees, e.millimetres);
    // Wider bounds than the 0.02 degrees and 0.1 mm of the full capture, as 16 frames and two
    // cameras give far fewer measurements.
    EXPECT_LT(e.degrees, 0.05);
    EXPECT_LT(e.millimetres, 0.3);
    std::ostringstream out;
    EXPECT_EQ(calculator->appendErrors(out, 3, 21), 0.0);
    EXPECT_TRUE(out.str().empty());
    cv::Mat image(1024, 1280, CV_8UC3, cv::Scalar::all(0));
    calculator->drawErrors(image, 3, 21, {0, 0, 255});
    // The check begins at row 30 and covers the 994 rows below it, as a caption may still be drawn
    // at the top.
    EXPECT_EQ(cv::countNonZero(image(cv::Rect(0, 30, 1280, 994)).reshape(1)), 0);
    EXPECT_EQ(calculator->getChannelRMS(21, 0), 0.0);
}

} // namespace

namespace {

// With too few views the solve must refuse, say which camera lacks them, and hand out no
// calibration.
TEST(CalibrationCalculator, ViewsThatCannotDetermineTheCamerasAreRefused)
{
    ScratchFolder folder("calculator");
    struct Case {
        const char* what;
        int frames, boards;
        // Part of the refusal text. It names the camera and its number of usable views.
        const wchar_t* missing;
    };
    const Case cases[] = {
        // Too few frames to place the rig in: no board plane is seen with a pose.
        {"one frame of three boards", 1, 3, L"camera 10: too few views: 0 usable"},
        {"two frames of three boards", 2, 3, L"camera 10: too few views: 0 usable"},
    };
    for (const Case& c : cases) {
        RigCapture capture = makeCapture(c.frames, 0.1, folder.path(), 7, c.boards);
        const auto calculator = calculatorFor(capture);
        EXPECT_EQ(calculator->processObservations(), -1) << c.what;
        // Only a part is searched for, so the rest of the message may change.
        EXPECT_NE(calculator->refusal().view().find(c.missing), std::wstring_view::npos)
            << c.what << ": " << calculator->refusal();
        VgCaptureCalibration record = capture.startCalibration;
        // Kept as the pointer itself, so the comparison below also notices a replacement with
        // equal content.
        const auto before = record.calibration(20);
        EXPECT_EQ(calculator->getResult(record), -1) << c.what;
        EXPECT_EQ(record.calibration(20), before) << c.what; // the device keeps what it had
    }
}

TEST(CalibrationCalculator, AMarkerCentreThatIsNotANumberIsLeftOutAndSaid)
{
    ScratchFolder folder("calculator");
    RigCapture capture = makeCapture(16, 0.1, folder.path());
    // The fifth observation of camera 20 in frame 3 gets a centre that is not a number.
    int seen = 0;
    int frame = -1, camera = -1;
    // A reference, since the observation is replaced within the list. The counter is the last of
    // the three conditions, so it advances only for camera 20 in frame 3, and just the fifth of
    // these gets past it.
    for (auto& o : capture.observations) {
        if (o->FrameID() != 3 || o->CameraID() != 20 || ++seen != 5)
            continue;
        Tam::CircularMarker m;
        m.ellipse = o->ellipse();
        // One coordinate is enough; y stays valid, so a check of y alone would miss the marker.
        m.ellipse.center.x = std::numeric_limits<float>::quiet_NaN();
        m.id = o->code();
        // addObservation appends to the list it is given. A throwaway list leaves the capture with
        // its old number of observations, with one exchanged in place.
        Fit::Observations one;
        o = Fit::addObservation(one, o->FrameID(), o->CameraID(), m, o->BoardID(), o->MarkerID());
        frame = o->FrameID();
        camera = o->CameraID();
    }
    // Stays -1 if the view had fewer than five markers. The test then stops here, as nothing was
    // damaged.
    ASSERT_EQ(frame, 3);
    const auto calculator = calculatorFor(capture);
    ASSERT_EQ(calculator->processObservations(), 0) << calculator->refusal();
    // Exactly one note: leaving a marker out is reported, but it does not make the solve fail.
    ASSERT_EQ(calculator->notes().size(), 1u);
    EXPECT_EQ(calculator->notes().front(),
              Vek_1_1::String::format(L"frame %d, camera %d: 1 marker centres are not numbers and were left out", frame,
                                      camera));
    // The frame keeps its pose and its other markers.
    EXPECT_TRUE(calculator->system()->hasFrame(3));
    std::ostringstream out;
    // Comparisons with NaN are false, so this and the next check would also fail if the bad centre
    // had reached the errors.
    EXPECT_GT(calculator->appendErrors(out, 3, 20), 0.0);
    EXPECT_LT(calculator->getChannelRMS(20, 0), 0.2);
}

} // namespace
