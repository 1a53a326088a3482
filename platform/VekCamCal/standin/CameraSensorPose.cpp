// Pose solving of a camera sensor: the lens model comes off first, then
// OpenCV's solver works on normalised coordinates with an identity camera
// matrix; the sensor-frame pose is taken back into the sensor's world frame.
#include "VekCamCal/CameraSensor.h"

#include <opencv2/calib3d.hpp>

namespace Tamv6m2p4i30t0 {

namespace {

template <class P3, class P2>
bool solvePose(const CameraSensor& sensor, const std::vector<P3>& object, const std::vector<P2>& image, cv::Mat& rvec,
               cv::Mat& tvec, bool useGuess, int flags)
{
    if (object.size() < 4 || object.size() != image.size())
        return false;
    std::vector<P2> normalised;
    sensor.undistortPoints(image, normalised);
    std::vector<cv::Point3d> obj;
    std::vector<cv::Point2d> img;
    for (std::size_t i = 0; i < object.size(); ++i) {
        obj.emplace_back(object[i].x, object[i].y, object[i].z);
        img.emplace_back(normalised[i].x, normalised[i].y);
    }
    const cv::Matx33d R = sensor.rotation();
    const cv::Vec3d t = sensor.translation();
    cv::Mat r(3, 1, CV_64F), tr(3, 1, CV_64F);
    if (useGuess && rvec.total() == 3 && tvec.total() == 3) {
        // The guess is given in the sensor's world frame: take it into the sensor frame.
        cv::Mat rg, tg, Rg;
        rvec.convertTo(rg, CV_64F);
        tvec.convertTo(tg, CV_64F);
        cv::Rodrigues(rg.reshape(1, 3), Rg);
        const cv::Matx33d Rs = R * cv::Matx33d(Rg);
        const cv::Vec3d ts = R * cv::Vec3d(tg.reshape(1, 3)) + t;
        cv::Rodrigues(cv::Mat(Rs), r);
        tr = cv::Mat(ts, true);
    }
    bool ok = false;
    try {
        ok = cv::solvePnP(obj, img, cv::Matx33d::eye(), cv::noArray(), r, tr, useGuess, flags);
    } catch (const cv::Exception&) {
        ok = false;
    }
    if (!ok || !cv::checkRange(r) || !cv::checkRange(tr))
        return false;
    // Sensor frame to the sensor's world frame: X_world = R^T (X_sensor - t).
    cv::Mat Rs;
    cv::Rodrigues(r, Rs);
    const cv::Matx33d Rw = R.t() * cv::Matx33d(Rs);
    const cv::Vec3d tw = R.t() * (cv::Vec3d(tr.reshape(1, 3)) - t);
    cv::Mat rw;
    cv::Rodrigues(cv::Mat(Rw), rw);
    rvec = rw;
    tvec = cv::Mat(tw, true);
    return true;
}

} // namespace

bool CameraSensor::solvePnP(const std::vector<cv::Point3d>& objectPoints, const std::vector<cv::Point2d>& imagePoints,
                            cv::Mat& rvec, cv::Mat& tvec, bool useExtrinsicGuess, int flags) const
{
    return solvePose(*this, objectPoints, imagePoints, rvec, tvec, useExtrinsicGuess, flags);
}

bool CameraSensor::solvePnP(const std::vector<cv::Point3f>& objectPoints, const std::vector<cv::Point2f>& imagePoints,
                            cv::Mat& rvec, cv::Mat& tvec, bool useExtrinsicGuess, int flags) const
{
    return solvePose(*this, objectPoints, imagePoints, rvec, tvec, useExtrinsicGuess, flags);
}

} // namespace Tamv6m2p4i30t0
