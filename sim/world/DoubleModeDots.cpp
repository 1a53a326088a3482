/*
 * Renders the frame twice, as asked for the dot list and with the laser off for the background,
 * then draws a pair of Gaussian spots per listed dot onto that background. A dot centred just
 * outside the image is not listed, so it leaves no edge here as it does in the normal frame. The
 * normal image is overwritten and its dot list returned unchanged.
 */
#include "sim/world/DoubleModeDots.h"

#include <cmath>

namespace sim {

namespace {

void addSpot(cv::Mat1f& image, const cv::Point2d& at, double peak, double sigma)
{
    // A sigma of 1.3 gives a radius of 4; beyond 3 sigma the Gaussian is below about 1 % of its
    // peak.
    const int radius = static_cast<int>(std::ceil(3.0 * sigma));
    const int cx = static_cast<int>(std::lround(at.x));
    const int cy = static_cast<int>(std::lround(at.y));
    const double k = -0.5 / (sigma * sigma);
    for (int y = std::max(0, cy - radius); y <= std::min(image.rows - 1, cy + radius); ++y) {
        float* row = image[y];
        for (int x = std::max(0, cx - radius); x <= std::min(image.cols - 1, cx + radius); ++x) {
            const double dx = x - at.x, dy = y - at.y;
            row[x] += static_cast<float>(peak * std::exp(k * (dx * dx + dy * dy)));
        }
    }
}

} // namespace

IrImage renderDoubleMode(const IrRenderer& renderer, int channel, const Scene& scene, const Pose& rigPose,
                         const IrExposure& exposure, const DoubleModeShape& shape)
{
    IrImage normal = renderer.render(channel, scene, rigPose, exposure);
    IrExposure dark = exposure;
    dark.laserOn = false;
    const IrImage background = renderer.render(channel, scene, rigPose, dark);

    cv::Mat1f signal;
    background.image.convertTo(signal, CV_32F);
    const cv::Point2d centre(signal.cols / 2.0, signal.rows / 2.0);
    const double sigma = shape.spotSigma > 0 ? shape.spotSigma : exposure.psfSigma;
    for (const DotTruth& dot : normal.dots) {
        cv::Point2d away = dot.image - centre;
        const double length = std::hypot(away.x, away.y);
        // A dot exactly at the centre has no outward direction, so it splits along x instead of
        // dividing by zero.
        away = length > 0 ? away * (1.0 / length) : cv::Point2d(1, 0);
        const cv::Point2d half = away * (shape.separation / 2.0);
        const double peak = dot.peak * shape.spotShare;
        addSpot(signal, dot.image - half, peak, sigma);
        addSpot(signal, dot.image + half, peak, sigma);
    }
    signal.convertTo(normal.image, CV_8U); // saturates at 255
    return normal;
}

} // namespace sim
