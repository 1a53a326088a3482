/*
 * Computes dot observations by geometry alone. The projector's pixels become rays once; for each
 * frame the rays are cut with a tilted board plane, and the hits within the board's edges are
 * projected into both infrared cameras. Dots that both cameras see are thinned evenly and then
 * given noise. Parallel lists carry a dot through these steps, so an entry skipped in one must be
 * skipped in its partner too.
 */
#include "sim/calibration/InfieldObservations.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

#include <opencv2/calib3d.hpp>

namespace sim {

namespace {

cv::Matx33d rotationXY(double ax, double ay)
{
    cv::Matx33d rx, ry;
    cv::Rodrigues(cv::Vec3d(ax, 0, 0), rx);
    cv::Rodrigues(cv::Vec3d(0, ay, 0), ry);
    // Turns about x first and then about the fixed y axis.
    return ry * rx;
}

bool inImage(const cv::Point2d& p, cv::Size size)
{
    // The limits are the centres of the outer pixels: at width 640, x = 639 is inside and 639.5 is
    // not.
    return p.x >= 0 && p.y >= 0 && p.x <= size.width - 1 && p.y <= size.height - 1;
}

} // namespace

std::vector<InfieldObservedFrame> observeInfieldBoard(const RigTruth& truth, const InfieldObservationPlan& plan)
{
    if (plan.frames <= 0 || plan.dotsPerFrame <= 0 || plan.pixelNoise < 0 || plan.nearest <= 0 ||
        plan.farthest < plan.nearest)
        throw std::invalid_argument("an in-field observation plan needs frames, dots, distances in order and a noise of 0 or more");
    const VgCaptureCalibration device = truth.calibration("0");
    const auto cam0 = device.calibration(VgCaptureCalibration::kIr0);
    const auto cam1 = device.calibration(VgCaptureCalibration::kIr1);
    const auto projector = device.calibration(VgCaptureCalibration::kProjector);

    std::vector<cv::Point2d> beamPixels;
    std::vector<int> beamIds;
    for (int k = 0; k < truth.beamCount(); ++k) {
        if (plan.brightOnly && !(truth.beams.at<double>(k, 0) > 0.5)) continue;
        beamPixels.push_back(truth.beam(k));
        // Keeps the beam's number in the full table, which differs from its place in beamPixels
        // once brightOnly skips some.
        beamIds.push_back(k);
    }
    std::vector<cv::Point3d> beamRays;
    projector->rayReconstruction(beamPixels, beamRays, true);
    const cv::Vec3d origin = projector->center();

    cv::RNG rng(plan.seed);
    std::vector<InfieldObservedFrame> frames;
    for (int f = 0; f < plan.frames; ++f) {
        // A single frame stands at the nearest distance.
        const double share = plan.frames > 1 ? static_cast<double>(f) / (plan.frames - 1) : 0.0;
        const double distance = plan.nearest + share * (plan.farthest - plan.nearest);
        const double tilt = plan.maxTiltDeg * CV_PI / 180.0;
        // Tilts spread over the frames, alternating in sign, so that both axes vary.
        const double ax = tilt * std::sin(2.3 * f + 0.4), ay = tilt * std::cos(1.7 * f + 1.1);
        InfieldObservedFrame frame;
        // The board faces the scanner: its z axis points away from it.
        frame.boardToDevice.R = rotationXY(ax, ay);
        frame.boardToDevice.t = cv::Vec3d(0.05 * std::sin(0.9 * f), 0.04 * std::cos(1.3 * f), distance);
        // The board plane holds the points x with n.dot(x - t) = 0.
        const cv::Vec3d n = frame.boardToDevice.R * cv::Vec3d(0, 0, 1), t = frame.boardToDevice.t;

        std::vector<cv::Point3d> hits;
        std::vector<InfieldObservedDot> dots;
        for (std::size_t b = 0; b < beamRays.size(); ++b) {
            const cv::Vec3d d(beamRays[b]);
            const double along = n.dot(d);
            // A ray along the plane has no usable hit, and the division below would blow up.
            if (std::abs(along) < 1e-9) continue;
            // With the origin at 0, n = (0, 0, 1), t at z = 0.9 and d = (0.1, 0, 1), s is 0.9 and
            // the hit is (0.09, 0, 0.9). An s of zero or less lies behind the projector.
            const double s = n.dot(t - origin) / along;
            if (s <= 0) continue;
            const cv::Vec3d x = origin + s * d;
            const cv::Vec3d onBoard = frame.boardToDevice.inverse().apply(x);
            if (std::abs(onBoard[0]) > plan.boardWidth / 2 || std::abs(onBoard[1]) > plan.boardHeight / 2) continue;
            InfieldObservedDot dot;
            dot.beam = beamIds[b];
            dot.projector = cv::Point2f(beamPixels[b]);
            dot.board = cv::Point3d(onBoard[0], onBoard[1], 0.0);
            hits.emplace_back(x);
            dots.push_back(dot);
        }
        std::vector<cv::Point2d> p0, p1;
        cam0->projectPoints(hits, p0, true, false);
        cam1->projectPoints(hits, p1, true, false);
        std::vector<InfieldObservedDot> seen;
        for (std::size_t i = 0; i < dots.size(); ++i) {
            const cv::Vec3d x(hits[i]);
            // A point behind a camera can still project to a pixel inside the image, so its depth
            // is tested separately.
            const bool front = (cam0->rotation() * x + cam0->translation())[2] > 0 &&
                               (cam1->rotation() * x + cam1->translation())[2] > 0;
            if (!front || !inImage(p0[i], cam0->imageSize()) || !inImage(p1[i], cam1->imageSize())) continue;
            seen.push_back(dots[i]);
            seen.back().ir0 = cv::Point2f(p0[i]);
            seen.back().ir1 = cv::Point2f(p1[i]);
        }
        // An even sample, then the noise.
        const std::size_t keep = std::min<std::size_t>(seen.size(), static_cast<std::size_t>(plan.dotsPerFrame));
        for (std::size_t i = 0; i < keep; ++i) {
            // Ten seen dots and a keep of 4 pick 0, 2, 5 and 7. With none seen keep is 0 and the
            // division is not reached.
            InfieldObservedDot dot = seen[i * seen.size() / keep];
            // Noise comes after the visibility test, so a dot at the edge may end slightly outside
            // the image.
            dot.ir0 += cv::Point2f(static_cast<float>(rng.gaussian(plan.pixelNoise)), static_cast<float>(rng.gaussian(plan.pixelNoise)));
            dot.ir1 += cv::Point2f(static_cast<float>(rng.gaussian(plan.pixelNoise)), static_cast<float>(rng.gaussian(plan.pixelNoise)));
            frame.dots.push_back(dot);
        }
        // A frame without dots is kept as well, so the result has plan.frames entries.
        frames.push_back(std::move(frame));
    }
    return frames;
}

} // namespace sim
