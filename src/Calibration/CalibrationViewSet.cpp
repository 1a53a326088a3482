/*
 * Judges a view set by three independent tests, each returning a Verdict that is either the
 * default, meaning determined, or a refusal with its reason. The view count needs only a number,
 * the tilt test works on the rotations of solved poses, and the deviation test needs the output of
 * a finished calibration. Nothing is kept between calls.
 */
#include "src/Calibration/CalibrationViewSet.h"

#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

using Vek_1_1::String;

namespace calibration_views {

namespace {

Verdict refused(const String& text) { return {false, text}; }

} // namespace

Verdict countViews(int usable)
{
    if (usable >= kMinViews)
        return {};
    return refused(String::format(L"too few views: %d usable, at least %d needed", usable, kMinViews));
}

double tiltSpread(const std::vector<cv::Mat>& rvecs)
{
    std::vector<cv::Vec3d> normals;
    for (const cv::Mat& r : rvecs) {
        // Skips entries without three elements, such as the empty matrix of a view with no pose.
        if (r.total() != 3)
            continue;
        cv::Mat R;
        cv::Rodrigues(r, R);
        R.convertTo(R, CV_64F);
        // The third column of R is the board's z axis in camera coordinates, hence its normal.
        normals.emplace_back(R.at<double>(0, 2), R.at<double>(1, 2), R.at<double>(2, 2));
    }
    double largest = 0.0;
    for (std::size_t i = 0; i < normals.size(); ++i)
        for (std::size_t j = i + 1; j < normals.size(); ++j) {
            // Rounding can push the dot product of two unit vectors just past 1, where acos gives
            // NaN.
            const double c = std::clamp(normals[i].dot(normals[j]), -1.0, 1.0);
            largest = std::max(largest, std::acos(c) * 180.0 / std::numbers::pi);
        }
    return largest;
}

Verdict checkTilt(const std::vector<cv::Mat>& rvecs)
{
    const double spread = tiltSpread(rvecs);
    if (spread >= kMinTiltSpread)
        return {};
    return refused(String::format(L"too little tilt: the board planes of all views lie within %.1f degrees of each "
                                  L"other, at least %.0f needed (tilt the board against the camera)",
                                  spread, kMinTiltSpread));
}

Verdict checkDeviations(const cv::Mat& deviations, const cv::Mat& cameraMatrix, cv::Size imageSize)
{
    // Without four deviations or a 3x3 matrix there is nothing to judge, and the set passes.
    if (deviations.total() < 4 || cameraMatrix.rows != 3 || cameraMatrix.cols != 3)
        return {};
    cv::Mat d;
    deviations.reshape(1, static_cast<int>(deviations.total())).convertTo(d, CV_64F);
    const double f = cameraMatrix.at<double>(0, 0);
    // Written as a negated comparison so that NaN, which fails every comparison, counts as beyond.
    const auto beyond = [](double value, double bound) { return !(value <= bound); };
    // A deviation of 12 px at a focal length of 1000 px gives 0.012, above 0.01, and is refused.
    const double sf = std::max(d.at<double>(0), d.at<double>(1)) / std::abs(f);
    if (beyond(sf, kMaxFocalDeviation))
        return refused(String::format(L"the focal length is not determined: its standard deviation is %.3g %% of "
                                      L"%.1f px, at most %.3g %% allowed (more views, tilted and spread over the image)",
                                      100.0 * sf, f, 100.0 * kMaxFocalDeviation));
    const double sc = std::max(d.at<double>(2), d.at<double>(3)) / std::max(1, imageSize.width);
    if (beyond(sc, kMaxCentreDeviation))
        return refused(String::format(L"the principal point is not determined: its standard deviation is %.3g %% of "
                                      L"the image width, at most %.3g %% allowed",
                                      100.0 * sc, 100.0 * kMaxCentreDeviation));
    return {};
}

} // namespace calibration_views
