/*
 * Projects camera-space points to pixels, takes pixels back to normalised coordinates and prepares
 * what OpenCV needs to undistort whole images. The free functions keep no state. UndistortionCache
 * ties them together: it converts the parameters to K and D, builds the maps at the image size and
 * finds the valid rectangle by undistorting the four image borders. Its last result is kept under
 * a mutex and reused until the parameters differ or it is invalidated.
 */
#include "src/DataStructures/CameraGeometry.h"

#include "src/Base/VgLogging.h"
#include "src/DataStructures/Tolerance.h"

#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace Tamv6m2p4i30t0 {

namespace {

// About 2.2e-16: it only keeps the divisions by z away from zero and is no near-plane limit.
constexpr double depthEpsilon = std::numeric_limits<double>::epsilon();
constexpr double borderTolerance = 1e-10;

} // namespace

namespace CameraGeometry {

cv::Point2d pixel(const CameraParams& c, const cv::Point3d& p)
{
    if (std::abs(p.z) < depthEpsilon) {
        return {0.0, 0.0};
    }
    const double inv = 1.0 / p.z;
    const double x = inv * p.x, y = inv * p.y;
    const auto& m = c.intrinsic;
    // In the row-major 4x4 array the second row of K starts at index 4, so m[0] and m[5] are the
    // focal lengths, m[2] and m[6] the principal point and m[1] the skew.
    return {m[0] * x + m[1] * y + m[2], m[4] * x + m[5] * y + m[6]};
}

cv::Point2d to(const cv::Point3d& p)
{
    if (std::abs(p.z) < depthEpsilon) {
        return {0.0, 0.0};
    }
    return {p.x / p.z, p.y / p.z};
}

cv::Point2d undistort(const CameraParams& c, const cv::Point2d& q)
{
    const auto& m = c.intrinsic;
    return {(q.x - m[2]) / m[0], (q.y - m[6]) / m[5]};
}

bool visible(const CameraParams& c, const cv::Point2d& q)
{
    if (std::isnan(q.x) || std::isnan(q.y)) {
        return false;
    }
    return q.x >= -borderTolerance && q.x <= c.width + borderTolerance && q.y >= -borderTolerance
           && q.y <= c.height + borderTolerance;
}

bool visible(const CameraParams& c, const cv::Point3d& p)
{
    // pixel() answers (0,0) for such a point, which would count as inside the image, so it is
    // rejected before projecting.
    if (std::abs(p.z) < depthEpsilon) {
        return false;
    }
    return visible(c, pixel(c, p));
}

double focallengthPixel(const CameraParams& c)
{
    return (std::abs(c.intrinsic[0]) + std::abs(c.intrinsic[5])) * 0.5;
}

cv::Point2d principalpoint(const CameraParams& c)
{
    return {c.intrinsic[2], c.intrinsic[6]};
}

void intrinsicsOpenCV(const CameraParams& c, cv::Mat& distCoeffs, cv::Mat& cameraMatrix)
{
    auto fits = [](const cv::Mat& m, int rows, int cols) {
        return m.dims == 2 && m.rows == rows && m.cols == cols && m.type() == CV_64F && m.data != nullptr;
    };
    if (!fits(cameraMatrix, 3, 3)) {
        cameraMatrix.create(3, 3, CV_64F);
    }
    if (!fits(distCoeffs, 5, 1)) {
        distCoeffs.create(5, 1, CV_64F);
    }
    for (int r = 0; r < 3; ++r) {
        for (int col = 0; col < 3; ++col) {
            // The source rows are four elements long and their last column is skipped: element
            // (1,2) of K comes from index 6.
            cameraMatrix.at<double>(r, col) = c.intrinsic[4 * r + col];
        }
    }
    for (int i = 0; i < 5; ++i) {
        distCoeffs.at<double>(i, 0) = c.distortion[i];
    }
}

// Compares the 16 intrinsic elements only; distortion and image size play no part.
bool equalIntrinsics(const CameraParams& a, const CameraParams& b, double tolerance)
{
    // Written as a negation so that a NaN tolerance is refused as well.
    if (!(tolerance > 0.0)) {
        KYR_LOG(3, L"Camera comparison with tolerance %g refused: it must be positive", tolerance);
        return false;
    }
    for (size_t i = 0; i < a.intrinsic.size(); ++i) {
        if (!withinTolerance(a.intrinsic[i], b.intrinsic[i], tolerance)) {
            return false;
        }
    }
    return true;
}

namespace {

// Undistorts border points and returns them as pixels of K (skew ignored),
// in single precision.
std::vector<cv::Point2f> undistortBorder(const std::vector<cv::Point2f>& points, const cv::Matx33d& k,
                                         const cv::Vec<double, 5>& d)
{
    std::vector<cv::Point2f> normalised;
    // Without a new camera matrix OpenCV returns normalised coordinates, so the loop below scales
    // them back to pixels with K.
    cv::undistortPoints(points, normalised, k, d);
    const float fx = static_cast<float>(k(0, 0)), cx = static_cast<float>(k(0, 2));
    const float fy = static_cast<float>(k(1, 1)), cy = static_cast<float>(k(1, 2));
    for (auto& p : normalised) {
        p = {fx * p.x + cx, fy * p.y + cy};
    }
    return normalised;
}

std::vector<cv::Point2f> row(int y, int width)
{
    std::vector<cv::Point2f> pts(static_cast<size_t>(width));
    for (int i = 0; i < width; ++i) {
        pts[static_cast<size_t>(i)] = cv::Point2f(static_cast<float>(i), static_cast<float>(y));
    }
    return pts;
}

std::vector<cv::Point2f> column(int x, int height)
{
    std::vector<cv::Point2f> pts(static_cast<size_t>(height));
    for (int j = 0; j < height; ++j) {
        pts[static_cast<size_t>(j)] = cv::Point2f(static_cast<float>(x), static_cast<float>(j));
    }
    return pts;
}

} // namespace

// Starts with the whole image and moves each side inwards to the innermost undistorted point of
// its border. No side moves outwards, so the rectangle stays inside the image even where
// undistortion pushes the border beyond it.
cv::Rect calcValidPixelRoi(const cv::Matx33d& k, const cv::Vec<double, 5>& d, int width, int height, bool& ok)
{
    ok = false;
    if (width <= 0 || height <= 0) {
        return {0, 0, std::max(width, 0), std::max(height, 0)};
    }
    int top = 0, bottom = height - 1, left = 0, right = width - 1;
    // The largest y of the top border counts, rounded up: points at 0.0, 2.3 and 1.1 set the top
    // to 3.
    for (const auto& p : undistortBorder(row(0, width), k, d)) {
        top = std::max(top, static_cast<int>(std::ceil(p.y)));
    }
    for (const auto& p : undistortBorder(row(height - 1, width), k, d)) {
        bottom = std::min(bottom, static_cast<int>(std::floor(p.y)));
    }
    for (const auto& p : undistortBorder(column(0, height), k, d)) {
        left = std::max(left, static_cast<int>(std::ceil(p.x)));
    }
    for (const auto& p : undistortBorder(column(width - 1, height), k, d)) {
        right = std::min(right, static_cast<int>(std::floor(p.x)));
    }
    // Both ends are inclusive pixel indices, hence the + 1: left 3 and right 636 give a width of
    // 634. An image one pixel wide or high fails this test.
    if (left < right && top < bottom) {
        ok = true;
        return {left, top, right - left + 1, bottom - top + 1};
    }
    KYR_LOG(1000, L"Failed to calculate valid pixel ROI of undistorted image");
    return {0, 0, width, height};
}

} // namespace CameraGeometry

UndistortionCache::Result UndistortionCache::get(const CameraParams& params)
{
    std::lock_guard lock(m_mutex);
    if (m_valid && m_builtFrom == params) {
        return m_result;
    }
    // Built into a new Result so that maps handed out earlier keep their data: a returned cv::Mat
    // shares its pixels with the cache, and refilling m_result in place could overwrite them.
    Result fresh;
    if (params.width > 0 && params.height > 0) {
        cv::Mat d, k;
        CameraGeometry::intrinsicsOpenCV(params, d, k);
        const cv::Size size(static_cast<int>(params.width), static_cast<int>(params.height));
        // K also serves as the new camera matrix, so the undistorted picture keeps its focal
        // lengths and principal point. The region below is measured with the same K and fits these
        // maps only for that reason.
        cv::initUndistortRectifyMap(k, d, cv::Mat::eye(3, 3, CV_64F), k, size, CV_16SC2, fresh.map1, fresh.map2);
        fresh.roi = CameraGeometry::calcValidPixelRoi(cv::Matx33d(k), cv::Vec<double, 5>(d), size.width,
                                                      size.height, fresh.roiOk);
    } else {
        KYR_LOG(1, L"Camera without image size (%u x %u): no undistortion maps", params.width, params.height);
    }
    // The empty result of a camera without image size is kept too, so repeated calls with the same
    // parameters do not log again.
    m_result = fresh;
    m_builtFrom = params;
    m_valid = true;
    return m_result;
}

void UndistortionCache::invalidate()
{
    std::lock_guard lock(m_mutex);
    // Only the flag is cleared; the old maps stay in memory until the next get() replaces them.
    m_valid = false;
}

} // namespace Tamv6m2p4i30t0
