#include "CalibrationFigures.h"

#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace KyrHost {

namespace {

using Sensor = VgCaptureCalibration::SensorPtr;

}  // namespace

// The angle from the rotation's antisymmetric part (2 sin) and its trace
// (1 + 2 cos): exact down to the smallest turns, where OpenCV's Rodrigues
// answers 0 below 1e-5 rad.
double turnBetween(const cv::Matx33d& a, const cv::Matx33d& b)
{
    const cv::Matx33d r = a * b.t();
    const double twoSin = std::hypot(r(2, 1) - r(1, 2), r(0, 2) - r(2, 0), r(1, 0) - r(0, 1));
    const double twoCos = r(0, 0) + r(1, 1) + r(2, 2) - 1.0;
    return std::atan2(twoSin, twoCos);
}

namespace {

void poseErrors(const Tamv6m2p4i30t0::CameraSensor& made, const Tamv6m2p4i30t0::CameraSensor& truth, CameraErrors& e)
{
    e.centreMm = cv::norm(made.center() - truth.center()) * 1e3;
    e.turnMrad = turnBetween(made.rotation(), truth.rotation()) * 1e3;
}

// Device-frame points that the true camera sees inside its image: a grid over
// the image at depths 0.3 to 1.2 m.
std::vector<cv::Point3d> pointsSeenBy(const Tamv6m2p4i30t0::CameraSensor& truth)
{
    cv::Mat K, D;
    if (!truth.getBestFitCVModel(K, D)) return {};
    const cv::Size size = truth.imageSize();
    const cv::Matx33d Rt = truth.rotation().t();
    const cv::Vec3d centre = truth.center();
    std::vector<cv::Point3d> points;
    for (double depth = 0.3; depth <= 1.2001; depth += 0.15)
        for (int gy = 1; gy < 12; ++gy)
            for (int gx = 1; gx < 16; ++gx) {
                // The pinhole ray through the grid pixel, in the camera, then into the device frame.
                const double u = size.width * gx / 16.0, v = size.height * gy / 12.0;
                const cv::Vec3d ray((u - K.at<double>(0, 2)) / K.at<double>(0, 0), (v - K.at<double>(1, 2)) / K.at<double>(1, 1),
                                    1.0);
                const cv::Vec3d p = Rt * (ray * depth) + centre;
                points.emplace_back(p[0], p[1], p[2]);
            }
    return points;
}

void projectionErrors(const Tamv6m2p4i30t0::CameraSensor& made, const Tamv6m2p4i30t0::CameraSensor& truth,
                      CameraErrors& e)
{
    const std::vector<cv::Point3d> points = pointsSeenBy(truth);
    std::vector<cv::Point2d> a, b;
    made.projectPoints(points, a);
    truth.projectPoints(points, b);
    double sum = 0.0;
    int n = 0;
    const cv::Rect2d image(0, 0, truth.imageSize().width, truth.imageSize().height);
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (!image.contains(b[i])) continue;
        const double d = cv::norm(a[i] - b[i]);
        sum += d * d;
        e.projectionMax = std::max(e.projectionMax, d);
        ++n;
    }
    e.projectionRms = n ? std::sqrt(sum / n) : 0.0;
}

} // namespace

std::vector<CameraErrors> cameraErrors(const VgCaptureCalibration& made, const VgCaptureCalibration& truth)
{
    std::vector<CameraErrors> all;
    for (const int channel : {VgCaptureCalibration::kColor, VgCaptureCalibration::kIr0, VgCaptureCalibration::kIr1}) {
        const Sensor m = made.calibration(channel), t = truth.calibration(channel);
        if (!m || !t) continue;
        cv::Mat Km, Dm, Kt, Dt;
        if (!m->getBestFitCVModel(Km, Dm) || !t->getBestFitCVModel(Kt, Dt)) continue;
        CameraErrors e;
        e.channel = channel;
        e.fx = Km.at<double>(0, 0) - Kt.at<double>(0, 0);
        e.fy = Km.at<double>(1, 1) - Kt.at<double>(1, 1);
        e.cx = Km.at<double>(0, 2) - Kt.at<double>(0, 2);
        e.cy = Km.at<double>(1, 2) - Kt.at<double>(1, 2);
        poseErrors(*m, *t, e);
        projectionErrors(*m, *t, e);
        all.push_back(e);
    }
    return all;
}

std::optional<BeamErrors> beamErrors(const VgCaptureCalibration& made, const VgCaptureCalibration& truth)
{
    const Vek_1_1::String key(L"laser_beams");
    const cv::Mat a = made.getCustomMatrix(key), b = truth.getCustomMatrix(key);
    if (a.empty() || b.empty() || a.rows != b.rows || a.cols < 3 || b.cols < 3) return std::nullopt;
    std::vector<double> e;
    for (int k = 0; k < a.rows; ++k)
        e.push_back(std::hypot(a.at<double>(k, 1) - b.at<double>(k, 1), a.at<double>(k, 2) - b.at<double>(k, 2)));
    BeamErrors r;
    r.rows = a.rows;
    double sum = 0.0;
    for (const double v : e) sum += v * v;
    r.rms = std::sqrt(sum / static_cast<double>(e.size()));
    std::sort(e.begin(), e.end());
    r.p95 = e[e.size() * 95 / 100];
    r.max = e.back();
    return r;
}

std::optional<CameraErrors> projectorErrors(const VgCaptureCalibration& made, const VgCaptureCalibration& truth)
{
    const Sensor m = made.calibration(VgCaptureCalibration::kProjector);
    const Sensor t = truth.calibration(VgCaptureCalibration::kProjector);
    if (!m || !t) return std::nullopt;
    CameraErrors e;
    e.channel = VgCaptureCalibration::kProjector;
    poseErrors(*m, *t, e);
    return e;
}

std::optional<double> infraredBaselineMm(const VgCaptureCalibration& calibration)
{
    const Sensor a = calibration.calibration(VgCaptureCalibration::kIr0);
    const Sensor b = calibration.calibration(VgCaptureCalibration::kIr1);
    if (!a || !b) return std::nullopt;
    return cv::norm(a->center() - b->center()) * 1e3;
}

std::string fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

} // namespace KyrHost
