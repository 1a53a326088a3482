// Geometry of the pinhole camera model: projection without distortion,
// normalised coordinates, inside-the-image tests, the OpenCV form of the
// intrinsics and the undistortion maps with the valid region of the
// undistorted image.
#pragma once

#include <opencv2/core.hpp>

#include <array>
#include <mutex>

namespace Tamv6m2p4i30t0 {

struct CameraParams {
    std::array<double, 16> intrinsic{}; // row-major 4x4; upper-left 3x3 is K
    std::array<double, 5> distortion{}; // k1, k2, p1, p2, k3
    unsigned int width = 0;
    unsigned int height = 0;

    bool operator==(const CameraParams&) const = default;
};

namespace CameraGeometry {

// Pixel of a point in camera coordinates, no distortion; (0,0) for |z| < eps.
cv::Point2d pixel(const CameraParams& c, const cv::Point3d& p);
// (x/z, y/z); (0,0) for |z| < eps.
cv::Point2d to(const cv::Point3d& p);
// Normalised coordinates of a pixel through the diagonal of K (no skew, no distortion).
cv::Point2d undistort(const CameraParams& c, const cv::Point2d& q);
// Inclusive test against 0..width and 0..height with a tolerance of 1e-10.
bool visible(const CameraParams& c, const cv::Point2d& q);
bool visible(const CameraParams& c, const cv::Point3d& p);

double focallengthPixel(const CameraParams& c);
cv::Point2d principalpoint(const CameraParams& c);

// D (5x1) and K (3x3) as 64-bit floats; an output is reallocated only when it
// is not already of that size and type.
void intrinsicsOpenCV(const CameraParams& c, cv::Mat& distCoeffs, cv::Mat& cameraMatrix);

// Whether the intrinsic matrices agree: every element difference, in units of
// the tolerance and rounded half away from zero, is 0. A tolerance that is not
// positive is refused (false).
bool equalIntrinsics(const CameraParams& a, const CameraParams& b, double tolerance);

// Axis-parallel rectangle inside the undistorted picture of the image border;
// the whole image when it cannot be formed (`ok` false then).
cv::Rect calcValidPixelRoi(const cv::Matx33d& k, const cv::Vec<double, 5>& d, int width, int height, bool& ok);

} // namespace CameraGeometry

// Undistortion maps and valid region of one set of camera parameters, built
// on first use under a lock and rebuilt whenever the parameters they were
// built from change.
class UndistortionCache {
public:
    struct Result {
        cv::Mat map1; // CV_16SC2
        cv::Mat map2; // CV_16UC1
        cv::Rect roi;
        bool roiOk = false;
    };

    // The maps and region for `params`; empty maps and a zero region for a
    // camera without image size.
    Result get(const CameraParams& params);
    void invalidate();

private:
    std::mutex m_mutex;
    bool m_valid = false;
    CameraParams m_builtFrom;
    Result m_result;
};

} // namespace Tamv6m2p4i30t0
