// Calibration objects filled with views of the calibration world's circle
// grid board (4 x 11 at 0.02 m, circles of 1 cm radius, 4 additional
// circles) held before the simulated rig: either as a detector would report
// the circles (the centres of their true image ellipses through a camera's
// true lens, with Gaussian noise: the observation level), or rendered and
// detected (the image level). Scored against the rig's truth.
#pragma once

#include "src/Calibration/Calibration.h"

#include "VekCamCal/EllipseDetectionDistortionCorrection.h"
#include "sim/calibration/BoardFiles.h"
#include "sim/calibration/Captures.h"
#include "sim/calibration/PlanarRenderer.h"
#include "sim/calibration/RigTruth.h"
#include "tests/support/ScratchFolder.h"

#include "TamLib/Models.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace calrun_test {

namespace Tam = Tamv6m2p4i30t0;
using sim::BoardLayout;
using sim::BoardMark;
using sim::Pose;

using Camera = std::shared_ptr<const Tam::CameraSensorSimpleCV>;

inline BoardLayout runBoard()
{
    sim::GridBoardConfig config;
    config.radius = 0.01; // the circle size the calibration's ellipse correction assumes
    return sim::circleGridBoard(config);
}

// An extra image-space shift of a detected centre (pixels), for injected fields.
using Field = std::function<cv::Point2d(cv::Point2d pixel)>;

// Outliers among the detections: this share of them moved by `pixels` in a random direction.
struct Outliers {
    double share = 0.0;
    double pixels = 0.0;
};

std::vector<Tam::CircularMarker> ellipseDetections(const Camera& camera, const BoardLayout& board, const Pose& pose,
                                                   double sigma, std::uint64_t seed, const Field& field = {},
                                                   Outliers outliers = {}, bool atCentreImages = false);

// The board poses of a single-board capture (all three cameras see every
// circle) in which OpenCV's grid finder finds the grid in every camera's
// view (a capture keeps only such views).
inline std::vector<Pose> runPoses(const sim::RigTruth& truth, const BoardLayout& board, int views, std::uint64_t seed = 1)
{
    sim::SingleBoardPlan plan;
    plan.views = views + 8;
    plan.settings.seed = seed;
    std::vector<Pose> kept;
    for (const Pose& pose : sim::singleBoardPoses(plan, truth, board)) {
        bool found = static_cast<int>(kept.size()) < views;
        for (const Camera& camera : {truth.rig.color, truth.rig.ir0, truth.rig.ir1}) {
            Calibration c;
            c.setCalibrationMarkerByBoard(0, board.gridSize, static_cast<float>(board.gridScale));
            found = found && c.detectPatternInMarkers(ellipseDetections(camera, board, pose, 0.0, 1), camera->imageSize());
        }
        if (found)
            kept.push_back(pose);
    }
    EXPECT_EQ(static_cast<int>(kept.size()), views) << "not enough poses with a grid found in every camera";
    return kept;
}

// What a detector reports of the board's circles in one view: per circle the
// centre of its true image ellipse (or, with `atCentreImages`, the image of
// the circle's centre), moved by `field` and Gaussian noise of `sigma`
// pixels, as a dark plain circle. Outliers draw from a stream of their own.
inline std::vector<Tam::CircularMarker> ellipseDetections(const Camera& camera, const BoardLayout& board,
                                                          const Pose& pose, double sigma, std::uint64_t seed,
                                                          const Field& field, Outliers outliers, bool atCentreImages)
{
    std::vector<Tam::EllipseDetectionDistortionCorrection::Circle> circles;
    for (const BoardMark& m : board.marks())
        circles.push_back({cv::Vec3d(m.centre.x, m.centre.y, 0), cv::Vec3d(0, 0, 1), static_cast<float>(m.radius)});
    std::vector<cv::RotatedRect> ellipses;
    const std::vector<cv::Vec2d> corrections =
        Tam::EllipseDetectionDistortionCorrection(cv::Mat(pose.R), cv::Mat(pose.t), camera).getCorrections(circles, &ellipses);
    std::mt19937_64 rng(seed), outlierRng(seed ^ 0x9e3779b97f4a7c15ull);
    std::normal_distribution<double> noise(0.0, sigma);
    std::vector<Tam::CircularMarker> out;
    for (std::size_t i = 0; i < ellipses.size(); ++i) {
        const cv::RotatedRect& e = ellipses[i];
        if (e.size.width <= 0 || e.center.x < 0 || e.center.y < 0 || e.center.x > camera->imageSize().width - 1 ||
            e.center.y > camera->imageSize().height - 1)
            continue;
        Tam::CircularMarker m;
        m.ellipse = e;
        cv::Point2d c(e.center);
        if (atCentreImages)
            c += cv::Point2d(corrections[i][0], corrections[i][1]);
        if (field)
            c += field(c);
        c += cv::Point2d(noise(rng), noise(rng));
        if (std::uniform_real_distribution<double>(0, 1)(outlierRng) < outliers.share) {
            const double angle = std::uniform_real_distribution<double>(0, 2 * M_PI)(outlierRng);
            c += outliers.pixels * cv::Point2d(std::cos(angle), std::sin(angle));
        }
        m.ellipse.center = cv::Point2f(c);
        m.id = 1;
        out.push_back(m);
    }
    return out;
}

// A calibration object on the board's coordinate file holding one view per pose.
inline void fillViews(Calibration& c, const Camera& camera, const BoardLayout& board, const std::vector<Pose>& poses,
                      double sigma, std::uint64_t seed, const Field& field = {}, Outliers outliers = {},
                      bool atCentreImages = false)
{
    for (std::size_t v = 0; v < poses.size(); ++v) {
        ASSERT_TRUE(c.detectPatternInMarkers(ellipseDetections(camera, board, poses[v], sigma, seed * 1000 + v, field, outliers, atCentreImages),
                                             camera->imageSize()))
            << "view " << v;
        ASSERT_EQ(c.grab(), static_cast<int>(v));
    }
}

// The true camera matrix and distortion of a camera.
inline void trueModel(const Camera& camera, cv::Mat& K, cv::Mat& D) { camera->getBestFitCVModel(K, D); }

// A starting camera 2 % off in focal length and 10 px off in the principal point.
inline void perturbedModel(const Camera& camera, cv::Mat& K, cv::Mat& D)
{
    trueModel(camera, K, D);
    K.at<double>(0, 0) *= 1.02;
    K.at<double>(1, 1) *= 1.02;
    K.at<double>(0, 2) += 10;
    K.at<double>(1, 2) -= 10;
    D = cv::Mat::zeros(5, 1, CV_64F);
}

// The object's valid observations as OpenCV's point lists (classes 0 and 1).
inline void observationLists(const Calibration& c, std::vector<std::vector<cv::Point3f>>& object,
                             std::vector<std::vector<cv::Point2f>>& image)
{
    object.assign(static_cast<std::size_t>(c.getNumDonePerspectives()), {});
    image.assign(object.size(), {});
    for (int markerClass : {0, 1}) {
        const auto found = c.markers().find(markerClass);
        if (found == c.markers().end())
            continue;
        for (const Calibration::CalibrationMarker& m : found->second)
            for (std::size_t v = 0; v < object.size() && v < m.observations.size(); ++v)
                if (!(m.observations[v].weight < 0.f)) {
                    object[v].push_back(m.position);
                    image[v].push_back(m.observations[v].point);
                }
    }
}

// Host log lines that hold `part`.
inline int logLinesWith(const wchar_t* part)
{
    int n = 0;
    for (const auto& line : Tam::Models::logLines())
        n += line.text.view().find(part) != std::wstring_view::npos;
    return n;
}

// A test suite on the rig's truth and the board, its coordinate file in a
// scratch folder of the suite, and the board poses of the views.
class BoardWorld : public ::testing::Test {
protected:
    static void setUpWorld(const char* folder, int views, std::uint64_t seed)
    {
        s_truth = std::make_unique<sim::RigTruth>(sim::makeRigTruth());
        s_board = std::make_unique<BoardLayout>(runBoard());
        s_folder = std::make_unique<scratch_test::ScratchFolder>(folder);
        s_boardFile = (s_folder->path() / "calibParams.yml").string();
        sim::writeBoardFile(s_boardFile, *s_board);
        s_poses = runPoses(*s_truth, *s_board, views, seed);
    }
    static void TearDownTestSuite()
    {
        s_folder.reset();
        s_board.reset();
        s_truth.reset();
    }
    static Calibration loaded()
    {
        Calibration c;
        EXPECT_TRUE(c.initFromFile(s_boardFile.c_str()));
        return c;
    }

    static inline std::unique_ptr<sim::RigTruth> s_truth;
    static inline std::unique_ptr<BoardLayout> s_board;
    static inline std::unique_ptr<scratch_test::ScratchFolder> s_folder;
    static inline std::string s_boardFile;
    static inline std::vector<Pose> s_poses;
};

inline double relativeFocalError(const cv::Mat& K, const cv::Mat& truth)
{
    return std::max(std::abs(K.at<double>(0, 0) / truth.at<double>(0, 0) - 1.0),
                    std::abs(K.at<double>(1, 1) / truth.at<double>(1, 1) - 1.0));
}

// Rotation angle (degrees) between two rotations.
inline double angleDeg(const cv::Matx33d& a, const cv::Matx33d& b)
{
    const double c = std::clamp((cv::trace(a * b.t()) - 1.0) / 2.0, -1.0, 1.0);
    return std::acos(c) * 180.0 / M_PI;
}

inline double principalPointError(const cv::Mat& K, const cv::Mat& truth)
{
    return std::hypot(K.at<double>(0, 2) - truth.at<double>(0, 2), K.at<double>(1, 2) - truth.at<double>(1, 2));
}

} // namespace calrun_test
