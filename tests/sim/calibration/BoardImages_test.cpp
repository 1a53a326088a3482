// The calibration world's board images and exact observations, read by
// independent readers: OpenCV's circle-grid finder and calibration, and the
// camera-calibration stand-in's ring-marker detector.
#include "sim/calibration/BoardFiles.h"
#include "sim/calibration/BoardScene.h"
#include "sim/calibration/CaptureTruth.h"
#include "sim/calibration/Captures.h"
#include "sim/calibration/PlanarRenderer.h"
#include "sim/calibration/PoseTools.h"
#include "tests/support/ScratchFolder.h"

#include "VekCamCal/VgOrvandineBlobDetector.h"

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core/persistence.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <random>
#include <set>

namespace {

using namespace sim;

constexpr double kDeg = std::numbers::pi / 180.0;

// Where the area centroid of a circle's image lies: the outline projected
// through the camera (720 points) and the polygon's centroid. A blob
// detector's centre is that centroid, which the perspective moves off the
// image of the circle's centre.
cv::Point2d projectedCentroid(const Tamv6m2p4i30t0::CameraSensor& camera, const Pose& boardToRig, const BoardMark& m)
{
    std::vector<cv::Point3d> outline;
    for (int k = 0; k < 720; ++k) {
        const double a = 2 * std::numbers::pi * k / 720;
        const cv::Vec3d p = boardToRig.apply({m.centre.x + m.radius * std::cos(a), m.centre.y + m.radius * std::sin(a), 0});
        outline.emplace_back(p[0], p[1], p[2]);
    }
    std::vector<cv::Point2d> px;
    camera.projectPoints(outline, px, true, false);
    double area = 0, cx = 0, cy = 0;
    for (std::size_t k = 0; k < px.size(); ++k) {
        const cv::Point2d &p = px[k], &q = px[(k + 1) % px.size()];
        const double c = p.x * q.y - q.x * p.y;
        area += c;
        cx += (p.x + q.x) * c;
        cy += (p.y + q.y) * c;
    }
    return {cx / (3 * area), cy / (3 * area)};
}

struct GridResult {
    bool found = false;
    double maxError = 0;    // detected centre to the image of the true centre, px
    double meanBias = 0;    // length of the expected perspective bias, px
    double meanResidual = 0; // detected centre to the expected (biased) centroid, px
};

// Renders the standard circle-grid board 0.5 m before infrared camera 20,
// tilted about an axis in the board plane, and reads it with cv::findCirclesGrid.
GridResult readTiltedGrid(double tiltDeg, double axisDeg)
{
    const RigTruth truth = makeRigTruth();
    const BoardLayout board = circleGridBoard();
    const cv::Vec3d centre(board.outline.x + board.outline.width / 2, board.outline.y + board.outline.height / 2, 0);
    const cv::Matx33d R = axisAngle({std::cos(axisDeg * kDeg), std::sin(axisDeg * kDeg), 0}, tiltDeg * kDeg);
    const Pose pose{R, cv::Vec3d(0.075, 0.0, 0.5) - R * centre};
    const PlanarRenderer renderer(truth.rig.ir0);
    const cv::Mat image = exposeGrey(renderer.render({{&board, pose}}, Pose{}), GreyExposure{});

    GridResult r;
    std::vector<cv::Point2f> centres;
    r.found = cv::findCirclesGrid(image, board.gridSize, centres, cv::CALIB_CB_ASYMMETRIC_GRID);
    int n = 0;
    for (const MarkImage& m : observeMarks(*truth.rig.ir0, {&board, pose}, Pose{})) {
        if (m.role != BoardMark::Role::Grid)
            continue;
        EXPECT_TRUE(m.seen);
        const cv::Point2d bias = projectedCentroid(*truth.rig.ir0, pose, *board.find(BoardMark::Role::Grid, m.id)) - m.pixel;
        double nearest = 1e9;
        cv::Point2d error;
        for (const cv::Point2f& c : centres)
            if (cv::norm(cv::Point2d(c) - m.pixel) < nearest) {
                nearest = cv::norm(cv::Point2d(c) - m.pixel);
                error = cv::Point2d(c) - m.pixel;
            }
        r.maxError = std::max(r.maxError, nearest);
        r.meanBias += cv::norm(bias);
        r.meanResidual += cv::norm(error - bias);
        ++n;
    }
    r.meanBias /= n;
    r.meanResidual /= n;
    return r;
}

} // namespace

// At low tilt the rendered circles' centres are where the true camera
// projects them; at 45 degrees they move by the perspective bias of a real
// image, as large as the exact outline's centroid predicts.
TEST(BoardImages, CircleGridCentresMatchTheTruthAndCarryThePerspectiveBias)
{
    for (double axis : {0.0, 90.0}) {
        const GridResult flat = readTiltedGrid(5.0, axis);
        ASSERT_TRUE(flat.found);
        EXPECT_LT(flat.maxError, 0.15) << "axis " << axis;

        const GridResult steep = readTiltedGrid(45.0, axis);
        ASSERT_TRUE(steep.found);
        // The bias is real (above the noise of a detection) ...
        EXPECT_GT(steep.meanBias, 0.1) << "axis " << axis;
        EXPECT_GT(steep.meanBias, 3 * flat.meanBias);
        // ... and the detector sees the bias the geometry predicts: what is
        // left is the detector's noise (blur 0.7 px, noise 2 grey levels).
        EXPECT_LT(steep.meanResidual, 0.03) << "axis " << axis;
        const std::string at = "axis" + std::to_string(static_cast<int>(axis));
        RecordProperty(at + "LowTiltMaxErrorPx", std::to_string(flat.maxError));
        RecordProperty(at + "Tilt45BiasPx", std::to_string(steep.meanBias));
        RecordProperty(at + "Tilt45ResidualPx", std::to_string(steep.meanResidual));
    }
}

// The observation-level capture of the full single-board plan (32 views):
// the exact images of the grid circles calibrate each camera with
// cv::calibrateCamera to its true intrinsics, exactly without noise and to
// 0.05 % on the focal length with Gaussian noise of 0.05 px; the board's
// points come from the board file the capture wrote.
TEST(BoardImages, ExactObservationsCalibrateEveryCameraToItsTrueIntrinsics)
{
    scratch_test::ScratchFolder scratch("simcal-observe");
    SingleBoardPlan plan = SingleBoardPlan::full();
    plan.settings.images = false;
    const CaptureFiles files = writeSingleBoardCapture(plan, scratch.path());
    EXPECT_TRUE(files.recording.empty());
    const CaptureTruth truth = readCaptureTruth(files.truth.string());
    ASSERT_EQ(truth.frames.size(), 64u);

    cv::FileStorage fs((scratch.path() / "calibParams.yml").string(), cv::FileStorage::READ);
    cv::Mat exact;
    fs["exactBoardCoordinates"] >> exact;
    std::vector<cv::Point3f> board;
    for (int r = 0; r < exact.rows; ++r)
        board.emplace_back(static_cast<float>(exact.at<double>(r, 0)), static_cast<float>(exact.at<double>(r, 1)), 0.0f);

    const RigTruth rig = makeRigTruth();
    std::mt19937 noise(7);
    for (const float sigma : {0.0f, 0.05f}) {
        std::normal_distribution<float> error(0.0f, std::max(sigma, 1e-9f));
        for (int channel : {10, 20, 21}) {
            std::vector<std::vector<cv::Point3f>> objects;
            std::vector<std::vector<cv::Point2f>> images;
            for (const FrameTruth& f : truth.frames) {
                if (f.label != "view")
                    continue;
                std::vector<cv::Point2f> pixels(board.size(), cv::Point2f(-1, -1));
                for (const MarkTruth& m : f.marks)
                    if (m.channel == channel && m.role == 0)
                        pixels[static_cast<std::size_t>(m.id)] = m.pixel + cv::Point2f(error(noise), error(noise)) * (sigma > 0);
                objects.push_back(board);
                images.push_back(pixels);
            }
            ASSERT_EQ(images.size(), 32u);
            cv::Mat K, D;
            std::vector<cv::Mat> rvecs, tvecs;
            const double rms = cv::calibrateCamera(objects, images, rig.rig.sensor(channel)->imageSize(), K, D, rvecs, tvecs);
            const auto& sensor = dynamic_cast<const Tamv6m2p4i30t0::CameraSensorSimpleCV&>(*rig.rig.sensor(channel));
            const cv::Matx33d trueK = sensor.cameraMatrix();
            const double fError = sigma > 0 ? 0.0005 : 1e-6, cError = sigma > 0 ? 1.0 : 0.01;
            EXPECT_NEAR(rms, sigma * std::sqrt(2.0), sigma > 0 ? 0.01 : 1e-4) << "channel " << channel;
            EXPECT_LT(std::abs(K.at<double>(0, 0) / trueK(0, 0) - 1), fError) << "channel " << channel << " sigma " << sigma;
            EXPECT_LT(std::abs(K.at<double>(1, 1) / trueK(1, 1) - 1), fError) << "channel " << channel << " sigma " << sigma;
            EXPECT_NEAR(K.at<double>(0, 2), trueK(0, 2), cError) << "channel " << channel << " sigma " << sigma;
            EXPECT_NEAR(K.at<double>(1, 2), trueK(1, 2), cError) << "channel " << channel << " sigma " << sigma;
            RecordProperty("channel" + std::to_string(channel) + (sigma > 0 ? "Noisy" : "Exact") + "FocalErrorPercent",
                           std::to_string(100 * std::abs(K.at<double>(0, 0) / trueK(0, 0) - 1)));
        }
    }
}

// Coded boards print the code scheme that the ring-marker detector reads:
// every ring marker of a frontal coded board is found with its own code, and
// nothing else is.
TEST(BoardImages, RingMarkerDetectorReadsTheCodedBoardsCodes)
{
    const RigTruth truth = makeRigTruth();
    const BoardLayout board = multiBoardLayouts()[1]; // with its circle grid and plain circles
    const cv::Vec3d centre(board.outline.x + board.outline.width / 2, board.outline.y + board.outline.height / 2, 0);
    const cv::Matx33d R = axisAngle({1, 0.3, 0}, 20 * kDeg);
    const Pose pose{R, cv::Vec3d(0.0, 0.0, 0.6) - R * centre};
    const PlanarRenderer renderer(truth.rig.color);
    const cv::Mat image = exposeGrey(renderer.render({{&board, pose}}, Pose{}), GreyExposure{});

    Tamv6m2p4i30t0::VgOrvandineBlobDetector::Params params;
    params.maxArea = 20000.f;
    const Tamv6m2p4i30t0::VgOrvandineBlobDetector detector(params);
    std::vector<Tamv6m2p4i30t0::CircularMarker> found;
    detector.detect(image, found);

    std::map<int, cv::Point2d> truthById;
    for (const MarkImage& m : observeMarks(*truth.rig.color, {&board, pose}, Pose{}))
        if (m.role == BoardMark::Role::Coded) {
            ASSERT_TRUE(m.seen);
            truthById[m.id] = m.pixel;
        }
    std::set<int> codes;
    for (const Tamv6m2p4i30t0::CircularMarker& m : found) {
        if (!m.isCoded())
            continue;
        ASSERT_TRUE(truthById.count(m.id)) << "a code the board does not print: " << m.id;
        EXPECT_LT(cv::norm(cv::Point2d(m.ellipse.center) - truthById[m.id]), 0.5) << m.id;
        codes.insert(m.id);
    }
    EXPECT_EQ(codes.size(), truthById.size());
}

// A frame rendered as the mean of n grabs has the noise of the rounded mean of
// n single grabs: two such frames and two means of six single frames of the
// same view differ by the same amount (signal cancels, noise adds), over
// paper, ink and the wall behind.
TEST(BoardImages, AnAveragedFrameCarriesTheNoiseOfTheMeanOfItsGrabs)
{
    const RigTruth truth = makeRigTruth();
    BoardScene scene(truth, multiBoardLayouts(), {{{0, 0, 1.0025}, {0, 0, -1}, 1.0}}, 0.25, 1);
    const std::vector<Pose> placement = multiBoardPlacement();
    const Pose rig = lookAt({0.0, 0.0, 0.0}, {0.0, 0.0, 1.0});
    const auto frame = [&](int grabs, std::uint64_t seed) {
        scene.light.averagedGrabs = grabs;
        const BoardFrame f = scene.render(rig, placement, Laser::Off, {}, 1.0, seed, true);
        cv::Mat colour;
        cv::extractChannel(f.colour, colour, 1);
        return std::pair{colour, f.ir0};
    };
    const auto meanOfSix = [&](std::uint64_t firstSeed) {
        cv::Mat colour(truth.rig.color->imageSize(), CV_32F, cv::Scalar(0)), ir(truth.rig.ir0->imageSize(), CV_32F, cv::Scalar(0));
        for (std::uint64_t s = firstSeed; s < firstSeed + 6; ++s) {
            const auto [c, i] = frame(1, s);
            cv::accumulate(c, colour);
            cv::accumulate(i, ir);
        }
        cv::Mat c8, i8; // rounded as the run's average is
        colour.convertTo(c8, CV_8U, 1.0 / 6);
        ir.convertTo(i8, CV_8U, 1.0 / 6);
        return std::pair{c8, i8};
    };
    const auto noise = [](const cv::Mat& a, const cv::Mat& b) {
        cv::Mat d;
        cv::subtract(a, b, d, cv::noArray(), CV_32F);
        cv::Scalar mean, sd;
        cv::meanStdDev(d, mean, sd);
        return sd[0] / std::sqrt(2.0);
    };
    const auto [meanColourA, meanIrA] = meanOfSix(1);
    const auto [meanColourB, meanIrB] = meanOfSix(7);
    const auto [colourA, irA] = frame(6, 13);
    const auto [colourB, irB] = frame(6, 14);
    const auto [singleColourA, singleIrA] = frame(1, 15);
    const auto [singleColourB, singleIrB] = frame(1, 16);
    const double meanColour = noise(meanColourA, meanColourB), meanIr = noise(meanIrA, meanIrB);
    std::printf("noise (grey levels): colour %.3f single, %.3f averaged, %.3f mean of six; infrared %.3f, %.3f, %.3f\n",
                noise(singleColourA, singleColourB), noise(colourA, colourB), meanColour, noise(singleIrA, singleIrB),
                noise(irA, irB), meanIr);
    // Over a million pixels the estimates hold to 0.2 %; the rounding of each single
    // grab, absent from the averaged frame, adds under 1 %.
    EXPECT_NEAR(noise(colourA, colourB), meanColour, 0.03 * meanColour);
    EXPECT_NEAR(noise(irA, irB), meanIr, 0.03 * meanIr);
    EXPECT_GT(noise(singleIrA, singleIrB), 2.0 * meanIr);
}
