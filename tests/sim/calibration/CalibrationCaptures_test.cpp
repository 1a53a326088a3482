// Every capture kind of the calibration world replays through the scanner
// device's recording reader, frame for frame as its truth file says; the
// projector capture's dots re-triangulate through the true calibration onto
// the board; the same arguments give the same bytes.
#include "sim/calibration/CaptureCommand.h"
#include "sim/calibration/CaptureTruth.h"
#include "sim/calibration/Captures.h"
#include "sim/calibration/PlanarRenderer.h"
#include "sim/calibration/PoseTools.h"
#include "sim/calibration/RigTruth.h"
#include "tests/support/DamagedStorageTexts.h"
#include "tests/support/ScratchFolder.h"

#include "src/Devices/VgOrvandine.h"
#include "src/Devices/VgVideoCapture.h"
#include "TamLib/AttrContainer.h"

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace {

using namespace sim;
namespace fs = std::filesystem;
using Tamv6m2p4i30t0::CameraSensorSimpleCV;

struct Replayed {
    std::vector<int> modes;
    std::vector<double> times;
    std::vector<cv::Mat> ir0, ir1; // the infrared images of every frame
    cv::Size colourSize;
    VgCaptureCalibration calibration; // what the device took from the capture's folder
};

// Plays the capture's recording through the capture manager, as a user's replay does.
Replayed replay(const CaptureFiles& files)
{
    Replayed r;
    VgCaptureDevice::setCalibrationFolder(Vek_1_1::String(files.folder.wstring()));
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::AttrContainer> options(new Tamv6m2p4i30t0::AttrContainer());
    options->init();
    VgVideoCapture capture(options);
    EXPECT_TRUE(capture.open(Vek_1_1::String(files.recording.wstring()))) << files.recording;
    auto* device = dynamic_cast<VgOrvandine*>(capture.getDevice());
    if (!device) {
        ADD_FAILURE() << "the recording did not open as the scanner";
        return r;
    }
    while (capture.grab(true)) {
        VgOrvandine::GrabData grab;
        device->getGrabData(grab);
        r.modes.push_back(device->getCaptureMode());
        r.times.push_back(grab.timestamp);
        cv::Mat colour, a, b;
        EXPECT_TRUE(capture.retrieve(colour, VgCaptureDevice::Color));
        EXPECT_TRUE(capture.retrieve(a, VgCaptureDevice::IrRight));
        EXPECT_TRUE(capture.retrieve(b, VgCaptureDevice::IrLeft));
        r.colourSize = colour.size();
        r.ir0.push_back(a);
        r.ir1.push_back(b);
    }
    capture.getCalibration(r.calibration);
    return r;
}

// The replay matches the truth file frame by frame, and the device holds the
// capture's calibration.
CaptureTruth checkReplay(const CaptureFiles& files, const Replayed& r)
{
    const CaptureTruth truth = readCaptureTruth(files.truth.string());
    EXPECT_EQ(truth.recording, files.recording.filename().string());
    EXPECT_EQ(static_cast<int>(r.modes.size()), files.frames);
    EXPECT_EQ(truth.frames.size(), r.modes.size());
    for (std::size_t k = 0; k < std::min(truth.frames.size(), r.modes.size()); ++k) {
        EXPECT_EQ(r.modes[k], truth.frames[k].captureMode) << "frame " << k;
        EXPECT_NEAR(r.times[k], truth.frames[k].time, 1e-9) << "frame " << k;
        EXPECT_EQ(r.ir0[k].size(), cv::Size(1280, 1024));
        EXPECT_EQ(r.ir0[k].type(), CV_8UC1);
    }
    EXPECT_EQ(r.colourSize, cv::Size(1280, 1024));
    VgCaptureCalibration held;
    EXPECT_TRUE(held.loadFile(Vek_1_1::String(files.deviceCalibration.wstring())));
    for (int channel : {10, 20, 21, 31}) {
        const auto& a = dynamic_cast<const CameraSensorSimpleCV&>(*r.calibration.calibration(channel));
        const auto& b = dynamic_cast<const CameraSensorSimpleCV&>(*held.calibration(channel));
        EXPECT_LT(cv::norm(a.rotation() - b.rotation()), 1e-12) << channel;
        EXPECT_LT(cv::norm(a.translation() - b.translation()), 1e-12) << channel;
    }
    return truth;
}

// Mean of (image at the dot - image 4 px beside it) over the dots one camera sees.
double dotContrast(const cv::Mat& image, const std::vector<DotPairTruth>& dots, bool first)
{
    double sum = 0;
    int n = 0;
    for (const DotPairTruth& d : dots) {
        const cv::Point2f p = first ? d.ir0 : d.ir1;
        if (!std::isfinite(p.x))
            continue;
        const int x = static_cast<int>(std::lround(p.x)), y = static_cast<int>(std::lround(p.y));
        if (x < 4 || y < 4 || x >= image.cols - 4 || y >= image.rows - 4)
            continue;
        sum += image.at<std::uint8_t>(y, x) - 0.25 * (image.at<std::uint8_t>(y, x - 4) + image.at<std::uint8_t>(y, x + 4) +
                                                      image.at<std::uint8_t>(y - 4, x) + image.at<std::uint8_t>(y + 4, x));
        ++n;
    }
    return n ? sum / n : 0.0;
}

const CameraSensorSimpleCV& simple(const VgCaptureCalibration& c, int channel)
{
    return dynamic_cast<const CameraSensorSimpleCV&>(*c.calibration(channel));
}

std::string bytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(CalibrationCaptures, SingleBoardViewsAndLaserFramesReplay)
{
    scratch_test::ScratchFolder scratch("simcal-capture");
    SingleBoardPlan plan;
    plan.views = 2;
    const CaptureFiles files = writeSingleBoardCapture(plan, scratch.path());
    ASSERT_EQ(files.frames, 4);
    EXPECT_TRUE(fs::exists(scratch.path() / "calibParams.yml"));
    const Replayed r = replay(files);
    const CaptureTruth truth = checkReplay(files, r);
    ASSERT_EQ(truth.frames.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        const FrameTruth& f = truth.frames[k];
        EXPECT_EQ(f.label, k % 2 ? "laser" : "view");
        EXPECT_TRUE(f.snapshot);
        // Every grid and additional circle in all three cameras, in both frames of a view.
        EXPECT_EQ(f.marks.size(), 3u * 48u);
        EXPECT_EQ(f.boards.size(), 1u);
        if (k % 2) {
            EXPECT_EQ(f.boards[0].second.t, truth.frames[k - 1].boards[0].second.t); // the board held still
            EXPECT_GT(f.dots.size(), 1000u);
            EXPECT_GT(dotContrast(r.ir0[k], f.dots, true), 15.0);
        } else {
            EXPECT_TRUE(f.dots.empty());
        }
    }
}

namespace {

// The largest gap between neighbouring values, in units of `range / count`
// (one stratum when the values fill `count` strata of `range`).
double largestGapInStrata(std::vector<double> values, double range)
{
    std::sort(values.begin(), values.end());
    double gap = 0.0;
    for (std::size_t k = 1; k < values.size(); ++k) gap = std::max(gap, values[k] - values[k - 1]);
    return gap / (range / static_cast<double>(values.size()));
}

} // namespace

// Seeds and view counts whose nearest, steepest strata left no pose that
// shows the board whole to all three cameras: those views move farther off
// and flatter instead of failing the capture. Every plan spreads its views
// over the distances and tilts, also for a view count that shares a factor
// with the strata's steps (84 = 7 x 12 left 12 distances of 84), and keeps
// its poses apart: the run refuses a view within 0.01 (metres, radians) of
// an earlier one.
TEST(CalibrationCaptures, SingleBoardPosesAreFoundForEverySeedAndViewCount)
{
    const struct {
        std::uint64_t seed;
        int views;
    } cases[] = {{2, 36}, {5, 52}, {7, 52}, {1, 68}, {1, 84}, {2, 84}, {3, 84}, {1, 77}, {1, 144}};
    for (const auto& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed) + ", " + std::to_string(c.views) + " views");
        SingleBoardPlan plan;
        plan.settings.seed = c.seed;
        plan.views = c.views;
        plan.board.radius = 0.01;
        const RigTruth truth = makeRigTruth(plan.settings.rig);
        const BoardLayout board = circleGridBoard(plan.board);
        const cv::Vec3d centre(board.outline.x + board.outline.width / 2, board.outline.y + board.outline.height / 2, 0);
        std::vector<Pose> poses;
        ASSERT_NO_THROW(poses = singleBoardPoses(plan, truth, board));
        ASSERT_EQ(poses.size(), static_cast<std::size_t>(c.views));
        std::vector<double> depths, tilts;
        for (std::size_t k = 0; k < poses.size(); ++k) {
            const Pose& pose = poses[k];
            const double distance = cv::norm(pose.t);
            EXPECT_GT(distance, plan.nearest - 0.2);
            EXPECT_LT(distance, plan.farthest + 0.2);
            for (const int channel : {10, 20, 21})
                for (const MarkImage& m : observeMarks(*truth.rig.sensor(channel), {&board, pose}, Pose{}))
                    EXPECT_TRUE(m.seen) << "channel " << channel;
            // The board centre's depth and the angle between its normal and the optical axis.
            depths.push_back((pose.R * centre + pose.t)[2]);
            tilts.push_back(std::acos(std::min(1.0, std::abs(pose.R(2, 2)))) * 180.0 / CV_PI);
            for (std::size_t j = 0; j < k; ++j) {
                cv::Vec3d turn;
                cv::Rodrigues(cv::Mat(cv::Matx33d(pose.R * poses[j].R.t())), turn);
                EXPECT_TRUE(cv::norm(pose.t - poses[j].t) > 0.02 || cv::norm(turn) > 0.02) << "views " << j << " and " << k;
            }
        }
        // Each view's stratum jitters by half a stratum either way: neighbours
        // lie within two strata; a view count sharing a step's factor leaves
        // gaps of several strata (7 at 84 views).
        EXPECT_LT(largestGapInStrata(depths, plan.farthest - plan.nearest), 3.0);
        EXPECT_LT(largestGapInStrata(tilts, plan.maxTiltDeg), 3.0);
    }
}

TEST(CalibrationCaptures, MultiBoardPositionsShowTwoBoardsToEveryCamera)
{
    scratch_test::ScratchFolder scratch("simcal-capture");
    MultiBoardPlan plan;
    plan.positions = 2;
    const CaptureFiles files = writeMultiBoardCapture(plan, scratch.path());
    ASSERT_EQ(files.boardFiles.size(), 5u);
    EXPECT_TRUE(fs::exists(scratch.path() / "Boards" / "board_05.cpd"));
    const Replayed r = replay(files);
    const CaptureTruth truth = checkReplay(files, r);
    ASSERT_EQ(truth.frames.size(), 4u);
    for (const FrameTruth& f : truth.frames) {
        EXPECT_EQ(f.captureMode, f.label == "off" ? 3 : 8);
        EXPECT_EQ(f.boards.size(), 5u);
        for (int channel : {10, 20, 21}) {
            std::map<int, int> perBoard;
            for (const MarkTruth& m : f.marks)
                if (m.channel == channel)
                    ++perBoard[m.board];
            int boards = 0;
            for (const auto& [board, n] : perBoard)
                boards += n >= 6 ? 1 : 0;
            EXPECT_GE(boards, 2) << "channel " << channel << " frame " << f.index;
        }
    }
    EXPECT_GT(truth.frames[1].dots.size(), 500u);
}

TEST(CalibrationCaptures, InfieldFramesApproachEachTargetWhileTheScannerHoldsTheDriftedCalibration)
{
    scratch_test::ScratchFolder scratch("simcal-capture");
    InfieldPlan plan;
    plan.targets = 2;
    plan.transitFrames = 1;
    plan.steadyFrames = 2;
    plan.blurredFrames = 1;
    const CaptureFiles files = writeInfieldCapture(plan, scratch.path());
    ASSERT_EQ(files.frames, 7);
    const Replayed r = replay(files);
    const CaptureTruth truth = checkReplay(files, r);
    const std::vector<std::string> labels{"transit", "steady", "steady", "transit", "steady", "steady", "blurred"};
    ASSERT_EQ(truth.frames.size(), labels.size());
    const RigTruth rig = makeRigTruth();
    for (std::size_t k = 0; k < labels.size(); ++k) {
        const FrameTruth& f = truth.frames[k];
        EXPECT_EQ(f.label, labels[k]);
        EXPECT_EQ(f.captureMode, 7);
        const double target = 0.25 + 0.02 * f.tag("target");
        // The colour camera's pose relative to the board (the plane z = 0, normal +z).
        const Pose colour = compose(Pose{rig.rig.color->rotation(), rig.rig.color->translation()}, f.worldToRig);
        const double tilt = std::acos(std::abs(colour.R(2, 2))); // optical axis against the board normal
        if (f.label != "transit") {
            EXPECT_NEAR(std::abs(colour.inverse().t[2]), target, 0.002) << k;
            EXPECT_LT(tilt, (5.0 + 0.2) * CV_PI / 180) << k;
        }
        // The dots lie on the board or the wall behind it, through the truth.
        ASSERT_GT(f.dots.size(), 1000u);
        for (const DotPairTruth& d : f.dots)
            ASSERT_NEAR(d.world.z, 0.0, 0.003);
    }
    // Steady frames stay within the hand's jitter; the frame before them moves in.
    const auto rigCentre = [](const FrameTruth& f) { return f.worldToRig.inverse().t; };
    EXPECT_LT(cv::norm(rigCentre(truth.frames[1]) - rigCentre(truth.frames[2])), 0.002);
    EXPECT_GT(cv::norm(rigCentre(truth.frames[0]) - rigCentre(truth.frames[1])), 0.02);

    // The scanner holds the "infield" drift: camera 20's axis 2 mrad off the
    // truth, camera 21 about 0.3 mm farther from camera 20 (camera 20 sits at +x).
    VgCaptureCalibration exact;
    ASSERT_TRUE(exact.loadFile(Vek_1_1::String(files.trueCalibration.wstring())));
    const auto axis = [](const VgCaptureCalibration& c) {
        const cv::Matx33d& R = simple(c, 20).rotation();
        return cv::Vec3d(R(2, 0), R(2, 1), R(2, 2));
    };
    EXPECT_NEAR(std::acos(std::min(1.0, axis(exact).dot(axis(r.calibration)))), 0.002, 1e-5);
    EXPECT_NEAR(cv::norm(simple(r.calibration, 20).center() - simple(r.calibration, 21).center()) -
                    cv::norm(simple(exact, 20).center() - simple(exact, 21).center()),
                0.0003, 0.00001);
    // Its beam tables hold the central beam first.
    const cv::Mat beams = exact.getCustomMatrix(Vek_1_1::String(L"laser_beams"));
    ASSERT_GT(beams.rows, 2);
    EXPECT_EQ(beams.at<double>(0, 1), 0.0);
    EXPECT_EQ(beams.at<double>(0, 2), 0.0);
}

// The dots measured in the projector capture's images (intensity centroids,
// an independent reader) and triangulated through the true calibration lie
// on the board within the noise of the measurement.
TEST(CalibrationCaptures, ProjectorCaptureDotsRetriangulateOntoTheBoard)
{
    scratch_test::ScratchFolder scratch("simcal-capture");
    ProjectorPlan plan;
    plan.brightFrames = 3;
    plan.allFrames = 3;
    const CaptureFiles files = writeProjectorCapture(plan, scratch.path());
    EXPECT_TRUE(fs::exists(scratch.path() / "doe.yml"));
    const Replayed r = replay(files);
    const CaptureTruth truth = checkReplay(files, r);
    ASSERT_EQ(truth.frames.size(), 6u);
    const RigTruth rig = makeRigTruth(plan.settings.rig);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(truth.frames[k].captureMode, 4);
        for (const DotPairTruth& d : truth.frames[k].dots)
            ASSERT_TRUE(rig.doe.isBright(d.beam)) << d.beam;
        EXPECT_EQ(truth.frames[k + 3].captureMode, 2);
    }

    VgCaptureCalibration exact;
    ASSERT_TRUE(exact.loadFile(Vek_1_1::String(files.trueCalibration.wstring())));
    const CameraSensorSimpleCV &s0 = simple(exact, 20), &s1 = simple(exact, 21);
    const auto centroid = [](const cv::Mat& image, cv::Point2f at) {
        const int cx = static_cast<int>(std::lround(at.x)), cy = static_cast<int>(std::lround(at.y));
        const cv::Rect window(cx - 3, cy - 3, 7, 7);
        cv::Mat patch;
        image(window).convertTo(patch, CV_64F);
        double background = 255;
        for (int i = 0; i < 7; ++i) // the lowest grey of the window's rim
            background = std::min({background, patch.at<double>(0, i), patch.at<double>(6, i), patch.at<double>(i, 0),
                                   patch.at<double>(i, 6)});
        double w = 0, x = 0, y = 0;
        for (int j = 0; j < 7; ++j)
            for (int i = 0; i < 7; ++i) {
                const double v = std::max(0.0, patch.at<double>(j, i) - background);
                w += v;
                x += v * (window.x + i);
                y += v * (window.y + j);
            }
        return cv::Point2d(x / w, y / w);
    };
    const auto projection = [](const CameraSensorSimpleCV& s) {
        cv::Mat P(3, 4, CV_64F);
        cv::Mat(s.rotation()).copyTo(P.colRange(0, 3));
        cv::Mat(s.translation()).copyTo(P.col(3));
        return P;
    };
    // Device-frame points of pixel pairs, through the true calibration.
    const auto triangulate = [&](const std::vector<cv::Point2d>& a, const std::vector<cv::Point2d>& b) {
        std::vector<cv::Point2d> na, nb;
        s0.undistortPoints(a, na);
        s1.undistortPoints(b, nb);
        cv::Mat X;
        cv::triangulatePoints(projection(s0), projection(s1), na, nb, X);
        std::vector<cv::Vec3d> out;
        for (int i = 0; i < X.cols; ++i)
            out.emplace_back(X.at<double>(0, i) / X.at<double>(3, i), X.at<double>(1, i) / X.at<double>(3, i),
                             X.at<double>(2, i) / X.at<double>(3, i));
        return out;
    };
    double sum = 0, sumSquares = 0, truthOff = 0;
    int n = 0;
    for (std::size_t k = 3; k < 6; ++k) {
        const FrameTruth& f = truth.frames[k];
        std::vector<cv::Point2d> a, b, exactA, exactB;
        std::vector<cv::Vec3d> worldOfDot;
        for (const DotPairTruth& d : f.dots) {
            // Dots on the board's paper, whole in both images.
            if (!d.seenBy(20) || !d.seenBy(21) || std::abs(d.world.z) > 1e-4 || std::abs(d.world.x) > 0.6 ||
                std::abs(d.world.y) > 0.4)
                continue;
            if (d.ir0.x < 5 || d.ir0.y < 5 || d.ir0.x > 1274 || d.ir0.y > 1018 || d.ir1.x < 5 || d.ir1.y < 5 ||
                d.ir1.x > 1274 || d.ir1.y > 1018)
                continue;
            a.push_back(centroid(r.ir0[k], d.ir0));
            b.push_back(centroid(r.ir1[k], d.ir1));
            exactA.emplace_back(d.ir0);
            exactB.emplace_back(d.ir1);
            worldOfDot.emplace_back(d.world.x, d.world.y, d.world.z);
        }
        const Pose deviceToWorld = compose(rig.rigToDevice(), f.worldToRig).inverse();
        // The truth's own dot pixels meet at the truth's dot (float pixels: micrometres).
        const std::vector<cv::Vec3d> exact = triangulate(exactA, exactB);
        for (std::size_t i = 0; i < exact.size(); ++i)
            truthOff = std::max(truthOff, cv::norm(deviceToWorld.apply(exact[i]) - worldOfDot[i]));
        // The measured dots lie on the board within their measuring noise.
        for (const cv::Vec3d& device : triangulate(a, b)) {
            const double z = deviceToWorld.apply(device)[2];
            sum += z;
            sumSquares += z * z;
            ++n;
        }
    }
    ASSERT_GT(n, 1000);
    EXPECT_LT(truthOff, 2e-5);
    const double mean = sum / n, rms = std::sqrt(sumSquares / n);
    // A centroid of a dim dot (peak about 75 grey over noise of 2.6, spot
    // sigma 1.9 px) is good to about 0.1 px; at 0.6 to 0.9 m over the 0.15 m
    // baseline that is 0.3 to 0.7 mm in depth. No bias.
    EXPECT_LT(std::abs(mean), 0.0001);
    EXPECT_LT(rms, 0.0008);
    RecordProperty("dots", n);
    RecordProperty("meanOffBoardMm", std::to_string(1000 * mean));
    RecordProperty("rmsOffBoardMm", std::to_string(1000 * rms));
    RecordProperty("truthPixelsOffTruthMm", std::to_string(1000 * truthOff));
}

TEST(CalibrationCaptures, TestSceneDriftsAndSpansTheDoubleMode)
{
    scratch_test::ScratchFolder scratch("simcal-capture");
    TestScenePlan plan;
    plan.frames = 5;
    plan.doubleModeFirst = 2;
    plan.doubleModeLast = 3;
    const CaptureFiles files = writeTestSceneCapture(plan, scratch.path());
    EXPECT_TRUE(fs::exists(scratch.path() / "testScene.scene"));
    const Replayed r = replay(files);
    const CaptureTruth truth = checkReplay(files, r);
    ASSERT_EQ(truth.frames.size(), 5u);
    for (const FrameTruth& f : truth.frames) {
        const bool doubleMode = f.index >= 2 && f.index <= 3;
        EXPECT_EQ(f.label, doubleMode ? "doubleMode" : "normal");
        EXPECT_DOUBLE_EQ(f.tag("wavelengthScale"), doubleMode ? 1.0015 : 1.0);
        EXPECT_DOUBLE_EQ(f.pattern.scale, doubleMode ? 1.0015 : 1.0);
        EXPECT_GT(f.dots.size(), 3000u);
    }
    EXPECT_NEAR(truth.frames.back().tag("sphere0Z") - truth.frames.front().tag("sphere0Z"), 0.0005, 1e-12);
}

// A pattern shift moves every projected beam by it, central beam included;
// the wall alone leaves no dot nearer than the wall. One shift per frame.
TEST(CalibrationCaptures, TestScenePatternShiftMovesTheDotsOnTheWall)
{
    scratch_test::ScratchFolder scratch("simcal-capture");
    TestScenePlan plan;
    plan.frames = 3;
    plan.doubleModeFirst = 1;
    plan.doubleModeLast = 0;
    plan.spheres = false;
    plan.patternShift = {{0, 0}, {0.5, 0}, {0, -0.75}};
    plan.settings.images = false;
    const CaptureFiles files = writeTestSceneCapture(plan, scratch.path());
    const CaptureTruth truth = readCaptureTruth(files.truth.string());
    ASSERT_EQ(truth.frames.size(), 3u);
    const RigTruth rig = makeRigTruth(plan.settings.rig);
    const auto centre = [&](const FrameTruth& f) {
        for (const DotPairTruth& d : f.dots)
            if (d.beam == rig.doe.centre())
                return d;
        ADD_FAILURE() << "no central dot in frame " << f.index;
        return DotPairTruth{};
    };
    const cv::Point2f first = centre(truth.frames[0]).projector;
    for (const FrameTruth& f : truth.frames) {
        const cv::Vec2d shift = plan.patternShift[static_cast<std::size_t>(f.index)];
        EXPECT_DOUBLE_EQ(f.tag("patternShiftX"), shift[0]);
        EXPECT_DOUBLE_EQ(f.tag("patternShiftY"), shift[1]);
        const cv::Point2f moved = centre(f).projector - first;
        EXPECT_NEAR(moved.x, shift[0], 1e-4);
        EXPECT_NEAR(moved.y, shift[1], 1e-4);
        for (const DotPairTruth& d : f.dots)
            ASSERT_GT(d.world.z, 0.5999f) << "a dot off the wall";
    }
    plan.patternShift.pop_back();
    EXPECT_THROW(writeTestSceneCapture(plan, scratch.path() / "short"), std::invalid_argument);
}

TEST(CalibrationCaptures, QualityRoomSequenceHasItsFilesAndMarkers)
{
    scratch_test::ScratchFolder scratch("simcal-capture");
    QualityRoomPlan plan;
    plan.frames = 4;
    const CaptureFiles files = writeQualityRoomCapture(plan, scratch.path());
    for (const char* name : {"qualityRoom.scene", "ORVANDINE_0.mdf", "ORVANDINE_0.tol", "ORVANDINE_0.fqc"})
        EXPECT_TRUE(fs::exists(scratch.path() / name)) << name;
    const Replayed r = replay(files);
    const CaptureTruth truth = checkReplay(files, r);
    std::size_t markers = 0;
    for (const FrameTruth& f : truth.frames) {
        EXPECT_EQ(f.label, "scan");
        markers += f.marks.size();
        EXPECT_GT(f.dots.size(), 1000u);
    }
    EXPECT_GT(markers, 0u);
}

// A faulted room: the print moves one marker and leaves out another, the
// files and the pairs stay those of the nominal room; the truth's marks
// follow the print. Observation level only (the marks are geometry).
TEST(CalibrationCaptures, QualityRoomFaultsChangeThePrintNotTheFiles)
{
    scratch_test::ScratchFolder scratch("simcal-capture");
    QualityRoomPlan plan;
    plan.frames = 12;
    plan.settings.images = false;
    const CaptureFiles nominal = writeQualityRoomCapture(plan, scratch.path() / "nominal");
    const CaptureTruth before = readCaptureTruth(nominal.truth.string());
    // The two markers the colour camera sees most often.
    std::map<int, int> seen;
    for (const FrameTruth& f : before.frames)
        for (const MarkTruth& m : f.marks)
            ++seen[m.id];
    ASSERT_GE(seen.size(), 2u);
    std::vector<std::pair<int, int>> byCount;
    for (const auto& [code, n] : seen)
        byCount.emplace_back(n, code);
    std::sort(byCount.rbegin(), byCount.rend());
    const QualityRoom room = makeQualityRoom(plan.settings.seed);
    const auto indexOf = [&](int code) {
        for (std::size_t w = 0; w < room.walls.size(); ++w)
            for (std::size_t c = 0; c < 4; ++c)
                if (room.walls[w].corners[c] == code)
                    return static_cast<int>(4 * w + c);
        return -1;
    };
    const int moved = byCount[0].second, missing = byCount[1].second;
    plan.faults.movedMarker = indexOf(moved);
    plan.faults.missingMarker = indexOf(missing);
    ASSERT_GE(plan.faults.movedMarker, 0);
    // 2 mm within the marker's wall.
    const cv::Vec3d normal = room.scene.markers()[static_cast<std::size_t>(plan.faults.movedMarker)].normal;
    const cv::Vec3d along = std::abs(normal[0]) > 0.5 ? cv::Vec3d(0, 0, 1) : cv::Vec3d(1, 0, 0);
    plan.faults.markerShift = 0.002 * along;
    const CaptureFiles faulted = writeQualityRoomCapture(plan, scratch.path() / "faulted");
    for (const fs::path& file : nominal.otherFiles) { // the scene file differs, the check's files do not
        if (file.extension() == ".scene")
            continue;
        EXPECT_EQ(bytes(file), bytes(scratch.path() / "faulted" / file.filename())) << file.filename();
    }
    const QualityRoom printed = makeQualityRoom(plan.settings.seed, kQualityRoomDotRadius, plan.faults);
    EXPECT_NEAR(cv::norm(printed.markerCentre(moved) - room.markerCentre(moved)), 0.002, 1e-12);
    EXPECT_THROW(printed.markerCentre(missing), std::out_of_range);

    const CaptureTruth after = readCaptureTruth(faulted.truth.string());
    ASSERT_EQ(after.frames.size(), before.frames.size());
    double shiftPx = 0;
    for (std::size_t k = 0; k < after.frames.size(); ++k) {
        std::map<int, cv::Point2f> a, b;
        for (const MarkTruth& m : before.frames[k].marks)
            a[m.id] = m.pixel;
        for (const MarkTruth& m : after.frames[k].marks)
            b[m.id] = m.pixel;
        EXPECT_EQ(b.count(missing), 0u);
        for (const auto& [code, pixel] : b) {
            ASSERT_EQ(a.count(code), 1u) << code;
            if (code == moved)
                shiftPx = std::max(shiftPx, static_cast<double>(cv::norm(pixel - a[code])));
            else
                EXPECT_EQ(pixel, a[code]) << code;
        }
    }
    // 2 mm at about a metre through a focal length near 1400 px: a few pixels.
    EXPECT_GT(shiftPx, 1.0);

    const std::vector<QualityRoomFaults> bad = {
        {16, {0.002, 0, 0}, -1}, // no such marker
        {-1, {}, 16},
        {0, {0, 0, 0.002}, -1},  // off the back wall
        {0, {0.2, 0, 0}, -1},    // too far
    };
    for (const QualityRoomFaults& f : bad)
        EXPECT_THROW(makeQualityRoom(1, kQualityRoomDotRadius, f), std::invalid_argument) << f.movedMarker;
}

// The tool: the same arguments give the same bytes in every file; another
// seed another recording; bad arguments write nothing and exit with 2.
TEST(CalibrationCaptures, CommandLineMakesTheSameBytesForTheSameSeed)
{
    scratch_test::ScratchFolder scratch("simcal-capture");
    const auto run = [&](const std::string& out, const std::string& seed) {
        std::ostringstream o, e;
        return runSimCalib({"--kind", "single-board", "--count", "1", "--seed", seed, "--out", (scratch.path() / out).string(),
                            "--perturb-set", "factoryStart", "--quiet"},
                           o, e);
    };
    ASSERT_EQ(run("a", "5"), 0);
    ASSERT_EQ(run("b", "5"), 0);
    ASSERT_EQ(run("c", "6"), 0);
    int compared = 0;
    for (const auto& entry : fs::directory_iterator(scratch.path() / "a")) {
        const fs::path name = entry.path().filename();
        EXPECT_EQ(bytes(entry.path()), bytes(scratch.path() / "b" / name)) << name;
        ++compared;
    }
    EXPECT_EQ(compared, 5); // recording, truth, both calibrations, board file
    EXPECT_NE(bytes(scratch.path() / "a" / "camCalib.qvr"), bytes(scratch.path() / "c" / "camCalib.qvr"));
    const CaptureTruth truth = readCaptureTruth((scratch.path() / "a" / "camCalib.truth.yml.gz").string());
    EXPECT_EQ(truth.seed, 5u);
    EXPECT_EQ(truth.perturbations.size(), perturbationPreset("factoryStart").size());
}

TEST(CalibrationCaptures, CommandLineRefusesBadArguments)
{
    scratch_test::ScratchFolder scratch("simcal-capture");
    const std::string out = (scratch.path() / "x").string();
    const std::vector<std::vector<std::string>> bad = {
        {"--out", out},
        {"--kind", "single-board"},
        {"--kind", "nothing", "--out", out},
        {"--kind", "infield", "--out", out, "--count", "0"},
        {"--kind", "infield", "--out", out, "--count", "x"},
        {"--kind", "projector", "--out", out, "--pattern", "huge"},
        {"--kind", "infield", "--out", out, "--perturb", "ySymmRotation"},
        {"--kind", "infield", "--out", out, "--perturb-set", "wild"},
        {"--kind", "infield", "--out", out, "--date", "2024-13-01"},
        {"--kind", "infield", "--out", out, "--seed"},
        {"--kind", "infield", "--out", out, "--colour"},
        {"--kind", "infield", "--out", out, "--drop-marker", "3"},
        {"--kind", "quality-room", "--out", out, "--drop-marker", "16"},
        {"--kind", "quality-room", "--out", out, "--move-marker", "3:1,2"},
        {"--kind", "quality-room", "--out", out, "--move-marker", "3:1,2,x"},
        {"--kind", "quality-room", "--out", out, "--move-marker", "0:0,0,2"},
        {"--kind", "infield", "--out", out, "--pattern-drift", "0.1,0"},
        {"--kind", "quality-room", "--out", out, "--wall-only"},
        {"--kind", "test-scene", "--out", out, "--pattern-drift", "0.1"},
        {"--kind", "test-scene", "--out", out, "--pattern-drift", "0.1,x"},
        {"--kind", "test-scene", "--out", out, "--pattern-drift", "0.1,0.2,0.3"},
        {"--kind", "test-scene", "--out", out, "--pattern-drift", "nan,0"},
    };
    for (const auto& args : bad) {
        std::ostringstream o, e;
        EXPECT_EQ(runSimCalib(args, o, e), 2) << args.back();
        EXPECT_NE(e.str().find("usage: kyr_simcalib"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(out));
    // A folder that cannot be made is a failure while writing.
    std::ofstream(scratch.path() / "file") << "x";
    std::ostringstream o, e;
    EXPECT_EQ(runSimCalib({"--kind", "rig", "--out", (scratch.path() / "file" / "sub").string()}, o, e), 1);
}

// A damaged truth file is refused naming the file, before it is parsed.
TEST(CalibrationCaptures, DamagedTruthFilesAreRefusedNamingTheFile)
{
    scratch_test::ScratchFolder scratch("truth_damaged");
    for (const KyrTestSupport::DamagedText& t : KyrTestSupport::damagedStorageTexts()) {
        const std::string path = KyrTestSupport::writeDamaged(scratch.path(), t).string();
        try {
            readCaptureTruth(path);
            ADD_FAILURE() << t.what << " was read";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("cannot read the truth file " + path), std::string::npos)
                << t.what << ": " << e.what();
        }
    }
}
