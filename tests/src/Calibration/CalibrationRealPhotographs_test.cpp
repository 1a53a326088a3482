// The calibration fit and its determinacy on real photographs of a printed
// board: OpenCV's sample chessboard photographs (Debian package opencv-doc,
// installed by scripts/setup; nothing of them is kept here), corners found
// by OpenCV. The figure is the held-out error (fit on all views but one,
// pose of that one from its own corners, RMS of its corners), beside
// OpenCV's calibration on the same points.
#include "src/Calibration/CalibrationFitSolver.h"
#include "src/Calibration/CalibrationViewSet.h"

#include "VekCamCal/CalibrationFitModels.h"
#include "VekCamCal/CameraCalibrationFit.h"
#include "VekCamCal/CameraSensor.h"

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

namespace {

namespace Tam = Tamv6m2p4i30t0;
using Fit = Tam::CameraCalibrationFit;

const std::filesystem::path kPhotographs = "/usr/share/doc/opencv-doc/examples/data";
const cv::Size kCorners(9, 6);
constexpr int kChannel = 10;

struct Views {
    cv::Size imageSize;
    std::vector<std::vector<cv::Point2f>> corners;
    std::vector<cv::Point3f> board;
};

// The corners of every photograph left01.jpg .. left14.jpg in which OpenCV finds the board.
Views photographs()
{
    Views v;
    for (int y = 0; y < kCorners.height; ++y) // row by row, as findChessboardCorners returns them
        for (int x = 0; x < kCorners.width; ++x)
            v.board.emplace_back(static_cast<float>(x), static_cast<float>(y), 0.f);
    for (int n = 1; n <= 14; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "left%02d.jpg", n);
        if (!std::filesystem::exists(kPhotographs / name))
            continue; // the package holds 13 of the 14 (no left10.jpg)
        const cv::Mat image = cv::imread((kPhotographs / name).string(), cv::IMREAD_GRAYSCALE);
        std::vector<cv::Point2f> corners;
        if (!cv::findChessboardCorners(image, kCorners, corners))
            continue;
        cv::cornerSubPix(image, corners, {11, 11}, {-1, -1},
                         cv::TermCriteria(cv::TermCriteria::EPS + cv::TermCriteria::COUNT, 30, 0.01));
        v.imageSize = image.size();
        v.corners.push_back(corners);
    }
    return v;
}

// The fit of one camera on the given views, solved from a plain start camera.
struct Solved {
    cv::Mat K, D;
    calibration_fit::Determinacy determinacy;
    double rms = 0;
};

Solved fitViews(const Views& v, const std::set<std::size_t>& used)
{
    std::map<int, cv::Point3d> board;
    for (std::size_t k = 0; k < v.board.size(); ++k)
        board[static_cast<int>(k)] = cv::Point3d(v.board[k]);
    Fit::Observations observations;
    for (std::size_t f : used)
        for (std::size_t k = 0; k < v.corners[f].size(); ++k) {
            Tam::CircularMarker m;
            m.ellipse = cv::RotatedRect(v.corners[f][k], cv::Size2f(4.f, 4.f), 0.f);
            m.id = 1;
            Fit::addObservation(observations, static_cast<int>(f), kChannel, m, 0, static_cast<int>(k));
        }
    const double f0 = 0.8 * v.imageSize.width; // a plain start: no knowledge of the lens
    const auto start = std::make_shared<Tam::CameraSensorSimpleCV>(
        cv::Matx33d(f0, 0, v.imageSize.width / 2.0, 0, f0, v.imageSize.height / 2.0, 0, 0, 1), cv::noArray(),
        cv::noArray(), cv::noArray(), v.imageSize);
    const Fit::Cams cams(new Tam::RelativeFixCams(std::set<int>{kChannel}, start, kChannel));
    const Fit::System system(new Tam::IndependentFramePositions(v.corners.size()));
    const Fit::Boards boards(new Tam::RelativFixBoardsWithOverlapPositioner({{0, board}}, {}));
    boards->setRefID(0);
    Fit fit(cams, system, boards, observations, false);
    Eigen::VectorXd x = fit.getInitialParameters();
    EXPECT_TRUE(LeastSquares::converged(calibration_fit::minimise(fit, x).termination));
    Fit::fromEigen(x, cams, system, boards);
    Solved s;
    cams->cameras().at(kChannel)->getBestFitCVModel(s.K, s.D);
    s.determinacy = calibration_fit::determinacy(fit, x);
    Eigen::VectorXd r;
    fit(x, r);
    s.rms = std::sqrt(r.squaredNorm() / std::max<Eigen::Index>(1, r.size() / 2));
    return s;
}

// The RMS (pixels) of a view's corners under a camera, its pose from those corners.
double viewError(const Views& v, std::size_t view, const cv::Mat& K, const cv::Mat& D)
{
    cv::Mat rvec, tvec;
    cv::solvePnP(v.board, v.corners[view], K, D, rvec, tvec);
    std::vector<cv::Point2f> projected;
    cv::projectPoints(v.board, rvec, tvec, K, D, projected);
    double sum = 0;
    for (std::size_t k = 0; k < projected.size(); ++k) {
        const cv::Point2f d = projected[k] - v.corners[view][k];
        sum += d.dot(d);
    }
    return std::sqrt(sum / static_cast<double>(projected.size()));
}

double relativeFocalDeviation(const Solved& s)
{
    return std::max(s.determinacy.deviations[0], s.determinacy.deviations[1]) / s.K.at<double>(0, 0);
}

TEST(CalibrationRealPhotographs, HeldOutErrorBesideOpenCv)
{
    const Views v = photographs();
    ASSERT_GE(v.corners.size(), 10u) << "the sample photographs of opencv-doc are missing (scripts/setup installs them)";
    double ours = 0, opencv = 0;
    for (std::size_t out = 0; out < v.corners.size(); ++out) {
        std::set<std::size_t> used;
        std::vector<std::vector<cv::Point3f>> object;
        std::vector<std::vector<cv::Point2f>> image;
        for (std::size_t f = 0; f < v.corners.size(); ++f)
            if (f != out) {
                used.insert(f);
                object.push_back(v.board);
                image.push_back(v.corners[f]);
            }
        const Solved s = fitViews(v, used);
        cv::Mat K, D;
        std::vector<cv::Mat> rvecs, tvecs;
        cv::calibrateCamera(object, image, v.imageSize, K, D, rvecs, tvecs, 0);
        ASSERT_FALSE(s.determinacy.rankDeficient);
        EXPECT_LT(relativeFocalDeviation(s), calibration_views::kMaxFocalDeviation) << "without view " << out;
        ours += viewError(v, out, s.K, s.D);
        opencv += viewError(v, out, K, D);
    }
    ours /= static_cast<double>(v.corners.size());
    opencv /= static_cast<double>(v.corners.size());
    std::printf("%zu photographs, held-out corner RMS: the fit %.4f px, OpenCV %.4f px\n", v.corners.size(), ours,
                opencv);
    // The same model and the same minimum: the same held-out error.
    EXPECT_NEAR(ours, opencv, 0.01 * opencv);
    EXPECT_LT(ours, 0.5);
}

TEST(CalibrationRealPhotographs, TooFewViewsLeaveTheFocalLengthOpen)
{
    const Views v = photographs();
    ASSERT_GE(v.corners.size(), 10u) << "the sample photographs of opencv-doc are missing (scripts/setup installs them)";
    std::set<std::size_t> all;
    for (std::size_t f = 0; f < v.corners.size(); ++f)
        all.insert(f);
    const Solved full = fitViews(v, all);
    const Solved one = fitViews(v, {0});
    const Solved two = fitViews(v, {0, 1});
    std::printf("focal length %.1f px (deviation %.3f %%) from %zu views; from one view %.1f px (%s), from two %.1f px "
                "(deviation %.3f %%)\n",
                full.K.at<double>(0, 0), 100 * relativeFocalDeviation(full), all.size(), one.K.at<double>(0, 0),
                one.determinacy.rankDeficient ? "rank-deficient" : "determined", two.K.at<double>(0, 0),
                two.determinacy.rankDeficient ? -1.0 : 100 * relativeFocalDeviation(two));
    EXPECT_FALSE(full.determinacy.rankDeficient);
    EXPECT_LT(relativeFocalDeviation(full), calibration_views::kMaxFocalDeviation);
    // One view: eight intrinsics and six pose values from one plane cannot all be had.
    EXPECT_TRUE(one.determinacy.rankDeficient ||
                !(relativeFocalDeviation(one) <= calibration_views::kMaxFocalDeviation));
    EXPECT_TRUE(two.determinacy.rankDeficient ||
                !(relativeFocalDeviation(two) <= calibration_views::kMaxFocalDeviation));
}

} // namespace
