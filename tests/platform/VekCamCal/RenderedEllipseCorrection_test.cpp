// The ellipse-centre correction on rendered images: circles of the
// calibration world's grid board, tilted 45 degrees, rendered through the
// infrared camera's true lens and found by the circle blob detector. The
// detected ellipse centres carry the perspective bias; moved by the
// correction (computed from the true board pose) they must land on the
// exact images of the circle centres.
#include "VekCamCal/EllipseDetectionDistortionCorrection.h"
#include "VekCamCal/VgOrvandineBlobDetector.h"

#include "sim/calibration/PlanarRenderer.h"
#include "sim/calibration/PoseTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

namespace Tam = Tamv6m2p4i30t0;
using namespace sim;

constexpr double kDeg = std::numbers::pi / 180.0;

struct Scores {
    int circles = 0;
    double worstRaw = 0, worstCorrected = 0;
    double rmsCorrected = 0;
    cv::Point2d meanCorrected{0, 0}; // the systematic part left
};

Scores scoreTilt(double axisDeg, std::uint64_t seed, bool noisy = true)
{
    const RigTruth truth = makeRigTruth();
    const BoardLayout board = circleGridBoard();
    const cv::Vec3d centre(board.outline.x + board.outline.width / 2, board.outline.y + board.outline.height / 2, 0);
    const cv::Matx33d R = axisAngle({std::cos(axisDeg * kDeg), std::sin(axisDeg * kDeg), 0}, 45 * kDeg);
    const Pose pose{R, cv::Vec3d(0.075, 0.0, 0.45) - R * centre};
    const PlanarRenderer renderer(truth.rig.ir0);
    GreyExposure exposure;
    exposure.seed = seed;
    if (!noisy)
        exposure.readNoise = exposure.shotNoise = 0.0;
    const cv::Mat image = exposeGrey(renderer.render({{&board, pose}}, Pose{}), exposure);

    Tam::VgOrvandineBlobDetector::Params p;
    p.thresholdStep = 5;
    p.minThreshold = 20;
    p.maxThreshold = 200;
    p.minArea = 50;
    p.maxArea = 1e6f;
    std::vector<Tam::CircularMarker> found;
    Tam::VgOrvandineBlobDetector(p).detect(image, found);

    const Tam::EllipseDetectionDistortionCorrection correction(cv::Mat(pose.R), cv::Mat(pose.t), truth.rig.ir0);
    Scores s;
    double sum = 0;
    for (const MarkImage& m : observeMarks(*truth.rig.ir0, {&board, pose}, Pose{})) {
        if (!m.seen)
            continue;
        const Tam::CircularMarker* nearest = nullptr;
        for (const Tam::CircularMarker& f : found)
            if (cv::norm(cv::Point2d(f.ellipse.center) - m.pixel) < 3.0)
                nearest = &f;
        if (!nearest)
            continue;
        const BoardMark* mark = board.find(m.role, m.id);
        Tam::EllipseDetectionDistortionCorrection::Circle circle;
        circle.centre = cv::Vec3d(mark->centre.x, mark->centre.y, 0);
        circle.radius = static_cast<float>(mark->radius);
        const cv::Vec2d shift = correction.getCorrections({circle})[0];
        const cv::Point2d raw = cv::Point2d(nearest->ellipse.center) - m.pixel;
        const cv::Point2d corrected = raw + cv::Point2d(shift[0], shift[1]);
        s.worstRaw = std::max(s.worstRaw, cv::norm(raw));
        s.worstCorrected = std::max(s.worstCorrected, cv::norm(corrected));
        s.meanCorrected += corrected;
        sum += corrected.dot(corrected);
        ++s.circles;
    }
    if (s.circles > 0) {
        s.meanCorrected *= 1.0 / s.circles;
        s.rmsCorrected = std::sqrt(sum / s.circles);
    }
    return s;
}

} // namespace

TEST(RenderedEllipseCorrection, TiltedCirclesLandOnTheirCentreImages)
{
    for (double axis : {0.0, 60.0, 135.0}) {
        const Scores s = scoreTilt(axis, 11);
        std::printf("tilt axis %5.1f deg: %d circles, raw worst %.3f px, corrected worst %.4f px, "
                    "RMS %.4f px, mean (%.4f, %.4f) px\n",
                    axis, s.circles, s.worstRaw, s.worstCorrected, s.rmsCorrected, s.meanCorrected.x,
                    s.meanCorrected.y);
        ASSERT_GE(s.circles, 40) << axis;
        EXPECT_GT(s.worstRaw, 0.1) << axis; // the bias is there to remove
        EXPECT_LT(cv::norm(s.meanCorrected), 0.005) << axis;
        EXPECT_LT(s.rmsCorrected, 0.02) << axis;
    }
}

// Without sensor noise (the 8-bit steps remain) each corrected circle still
// lies up to about 0.015 px off, in no common direction: a per-circle
// detection error of the sub-pixel edges about as large as with the noise
// (RMS some 0.0065 against 0.008 px), not a shortfall of the correction,
// whose systematic part stays below 0.005 px.
TEST(RenderedEllipseCorrection, WithoutSensorNoiseTheDetectionErrorRemains)
{
    for (double axis : {0.0, 60.0, 135.0}) {
        const Scores s = scoreTilt(axis, 11, false);
        std::printf("noise-free, tilt axis %5.1f deg: %d circles, raw worst %.3f px, corrected worst %.4f px, "
                    "RMS %.4f px, mean (%.4f, %.4f) px\n",
                    axis, s.circles, s.worstRaw, s.worstCorrected, s.rmsCorrected, s.meanCorrected.x,
                    s.meanCorrected.y);
        ASSERT_GE(s.circles, 40) << axis;
        EXPECT_LT(cv::norm(s.meanCorrected), 0.005) << axis;
        EXPECT_LT(s.worstCorrected, 0.02) << axis;
        EXPECT_LT(s.rmsCorrected, 0.01) << axis;
    }
}
