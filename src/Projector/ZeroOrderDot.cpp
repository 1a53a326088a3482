/*
 * Estimates where the pattern's central dot appears in both cameras. Points are narrowed first to
 * those whose beam runs near the projector image centre, then to pairs of opposite beams, and the
 * surviving point indices pick the left and right dots that are averaged. Each camera's dots have
 * to go through the pinhole conversion before the averaging, in their original order, because the
 * dot indices of a point address those converted lists.
 */
#include "src/Projector/ZeroOrderDot.h"

#include <cmath>

namespace Kyr::Projector {

std::vector<PointBeam> nearCentrePoints(const std::vector<int>& beamOfPoint, const cv::Mat& laserBeams)
{
    std::vector<PointBeam> out;
    // The element type is checked because at<double> reads raw memory and would misread a table of
    // another type.
    if (laserBeams.empty() || laserBeams.type() != CV_64F || laserBeams.cols < 3)
        return out;
    for (std::size_t i = 0; i < beamOfPoint.size(); ++i) {
        const int b = beamOfPoint[i];
        if (b < 0 || b >= laserBeams.rows)
            continue;
        const double x = laserBeams.at<double>(b, 1), y = laserBeams.at<double>(b, 2);
        if (std::sqrt(x * x + y * y) < kNearCentreRadius)
            out.push_back({static_cast<int>(i), b});
    }
    return out;
}

std::vector<int> symmetricPoints(const std::vector<PointBeam>& nearCentre)
{
    std::vector<int> out;
    // v starts after u, so a pair is taken once and no entry pairs with itself, even for beam
    // 5832, where 5832 + 5832 = 11664. A point in several pairs is listed, and later weighted,
    // several times.
    for (std::size_t u = 0; u < nearCentre.size(); ++u)
        for (std::size_t v = u + 1; v < nearCentre.size(); ++v)
            if (nearCentre[u].beam + nearCentre[v].beam == kSymmetricBeamIndexSum) {
                out.push_back(nearCentre[u].point);
                out.push_back(nearCentre[v].point);
            }
    return out;
}

std::vector<cv::Point2f> idealPinholeDots(const Tamv6m2p4i30t0::CameraSensor& sensor,
                                          const std::vector<cv::Point2f>& dots)
{
    std::vector<cv::Point2f> out;
    if (dots.empty())
        return out;
    sensor.undistortPoints(dots, out);
    cv::Mat K, D;
    // Without a usable model the result is empty, not the unscaled normalised dots already in out.
    if (!sensor.getBestFitCVModel(K, D) || K.rows < 2 || K.cols < 2)
        return {};
    K.convertTo(K, CV_64F);
    // Focal lengths 900 and 910 give f = 905, so a normalised x of 0.1 becomes 90.5 pixels.
    const double f = (K.at<double>(0, 0) + K.at<double>(1, 1)) * 0.5;
    for (cv::Point2f& p : out)
        p = {static_cast<float>(p.x * f), static_cast<float>(p.y * f)};
    return out;
}

cv::Vec4d zeroOrderPosition(const std::vector<int>& symmetric, const std::vector<DotPair>& dotsOfPoint,
                            const std::vector<cv::Point2f>& ideal0, const std::vector<cv::Point2f>& ideal1)
{
    const auto inside = [](int k, std::size_t n) { return k >= 0 && static_cast<std::size_t>(k) < n; };
    cv::Vec4d sum(0, 0, 0, 0);
    double n = 0.0;
    for (int p : symmetric) {
        if (!inside(p, dotsOfPoint.size()))
            continue;
        const DotPair d = dotsOfPoint[static_cast<std::size_t>(p)];
        // Both dots must exist, so that the two camera means are taken over the same points.
        if (!inside(d.left, ideal0.size()) || !inside(d.right, ideal1.size()))
            continue;
        const cv::Point2f a = ideal0[static_cast<std::size_t>(d.left)], b = ideal1[static_cast<std::size_t>(d.right)];
        sum += cv::Vec4d(a.x, a.y, b.x, b.y);
        n += 1.0;
    }
    return {sum[0] / n, sum[1] / n, sum[2] / n, sum[3] / n};
}

} // namespace Kyr::Projector
