// Camera sensors of the camera-calibration library: one calibrated camera (or
// the projector seen as a camera) with its pose in the rig's common frame.
#pragma once

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "VekBase/Vec.h"

namespace Tamv6m2p4i30t0 {

class CameraSensor {
public:
    virtual ~CameraSensor() = default;

    // An independent copy (pose and model).
    virtual std::shared_ptr<CameraSensor> duplicate() const = 0;

    // Rig (world) to sensor: X_sensor = R * X_world + t. R 3x3, t 3x1, CV_64F.
    void getExtrinsicParameters(cv::Mat& R, cv::Mat& t) const;
    // R as a 3x3 matrix or a 3x1 rotation vector; t 3x1 (any float type).
    void setExtrinsicParameters(const cv::Mat& R, const cv::Mat& t);
    // Sensor centre in world coordinates (-R^T t).
    cv::Vec3d center() const;
    const cv::Matx33d& rotation() const { return m_R; }
    const cv::Vec3d& translation() const { return m_t; }
    // The same pose as one transform, world to sensor (R in the rotation
    // block, t in elements 12 to 14); fromTrafo takes the rotation block as
    // it stands and getTrafo then returns exactly what was set.
    Vek_1_1::Mat4d<double> getTrafo() const;
    void fromTrafo(const Vek_1_1::Mat4d<double>& trafo);

    // Stereo triangulation of pixel pairs, this sensor and `other`: point i
    // of `out` (world frame) is the midpoint of the two viewing rays where
    // they come closest; `gaps`, when given, receives their distance there.
    // Pairs whose rays are parallel give a non-finite point. Returns the
    // number of finite points; throws std::invalid_argument when the two
    // lists differ in length. `undistorted` true takes the pixels as
    // normalised coordinates already.
    int stereoIntersect(const CameraSensor& other, const std::vector<cv::Point2f>& pixels0,
                        const std::vector<cv::Point2f>& pixels1, std::vector<cv::Point3f>& out,
                        std::vector<double>* gaps = nullptr, bool undistorted = false) const;

    // Camera matrix (3x3) and distortion coefficients (5x1) of the nearest
    // pinhole model with OpenCV's five-coefficient distortion.
    virtual bool getBestFitCVModel(cv::Mat& K, cv::Mat& D) const = 0;

    cv::Size imageSize() const { return m_imageSize; }
    void setImageSize(cv::Size size) { m_imageSize = size; }

    // Image pixels to normalised coordinates (X/Z, Y/Z) in the sensor frame.
    // `depths` are approximate world points, one per input point; they are
    // used only when handlesDepthValues() is true and may be empty otherwise.
    virtual void undistortPoints(const std::vector<cv::Point2f>& in, std::vector<cv::Point2f>& out,
                                 const std::vector<cv::Point3f>& depths = {}) const = 0;
    virtual void undistortPoints(const std::vector<cv::Point2d>& in, std::vector<cv::Point2d>& out,
                                 const std::vector<cv::Point3d>& depths = {}) const = 0;

    // 3-D points to image pixels. withDistortion false gives the ideal pinhole
    // projection; pointsInSensorFrame true takes the points as sensor-frame
    // coordinates (the extrinsics are not applied), false as world points.
    virtual void projectPoints(const std::vector<cv::Point3f>& points, std::vector<cv::Point2f>& out,
                               bool withDistortion = true, bool pointsInSensorFrame = false) const = 0;
    virtual void projectPoints(const std::vector<cv::Point3d>& points, std::vector<cv::Point2d>& out,
                               bool withDistortion = true, bool pointsInSensorFrame = false) const = 0;

    virtual bool handlesDepthValues() const { return false; }

    // Pose of a planar or general object from its points and their images:
    // writes rvec (3x1 rotation vector) and tvec (3x1) so that an object
    // point P lies at R(rvec) P + tvec in this sensor's world frame (the
    // frame projectPoints takes world points in; the sensor frame itself for
    // a sensor at the origin). The lens model is removed first (undistortPoints),
    // then cv::solvePnP runs on normalised coordinates. useExtrinsicGuess
    // starts from the given rvec and tvec (same convention); flags are
    // cv::solvePnP's method flags. False for fewer than 4 points, lists of
    // different lengths or a failed solve; the outputs are then unchanged.
    virtual bool solvePnP(const std::vector<cv::Point3d>& objectPoints, const std::vector<cv::Point2d>& imagePoints,
                          cv::Mat& rvec, cv::Mat& tvec, bool useExtrinsicGuess = false, int flags = 0) const;
    virtual bool solvePnP(const std::vector<cv::Point3f>& objectPoints, const std::vector<cv::Point2f>& imagePoints,
                          cv::Mat& rvec, cv::Mat& tvec, bool useExtrinsicGuess = false, int flags = 0) const;

    // Viewing rays of image pixels: unit directions, in world coordinates when
    // inWorldFrame is set, else in the sensor frame. Every ray starts at center().
    void rayReconstruction(const std::vector<cv::Point2f>& in, std::vector<cv::Point3f>& directions,
                           bool inWorldFrame = true, const std::vector<cv::Point3f>& depths = {}) const;
    void rayReconstruction(const std::vector<cv::Point2d>& in, std::vector<cv::Point3d>& directions,
                           bool inWorldFrame = true, const std::vector<cv::Point3d>& depths = {}) const;

protected:
    CameraSensor() = default;
    CameraSensor(const CameraSensor&) = default;
    CameraSensor& operator=(const CameraSensor&) = default;

private:
    cv::Matx33d m_R = cv::Matx33d::eye();
    cv::Vec3d m_t{0, 0, 0};
    cv::Size m_imageSize{0, 0};
};

// Pinhole camera with OpenCV's five-coefficient distortion (k1, k2, p1, p2, k3).
// Its best-fit model is the model itself.
class CameraSensorSimpleCV : public CameraSensor {
public:
    // K 3x3; D 5 coefficients (fewer are padded with 0, empty means none);
    // R (3x3 or rotation vector) and t, world to sensor, may be empty (identity).
    CameraSensorSimpleCV(cv::InputArray K, cv::InputArray D, cv::InputArray R = cv::noArray(),
                         cv::InputArray t = cv::noArray(), cv::Size imageSize = cv::Size());

    std::shared_ptr<CameraSensor> duplicate() const override;
    bool getBestFitCVModel(cv::Mat& K, cv::Mat& D) const override;

    void undistortPoints(const std::vector<cv::Point2f>& in, std::vector<cv::Point2f>& out,
                         const std::vector<cv::Point3f>& depths = {}) const override;
    void undistortPoints(const std::vector<cv::Point2d>& in, std::vector<cv::Point2d>& out,
                         const std::vector<cv::Point3d>& depths = {}) const override;
    void projectPoints(const std::vector<cv::Point3f>& points, std::vector<cv::Point2f>& out,
                       bool withDistortion = true, bool pointsInSensorFrame = false) const override;
    void projectPoints(const std::vector<cv::Point3d>& points, std::vector<cv::Point2d>& out,
                       bool withDistortion = true, bool pointsInSensorFrame = false) const override;

    const cv::Matx33d& cameraMatrix() const { return m_K; }
    const cv::Vec<double, 5>& distortion() const { return m_D; }

    // What a calibration of this model may not change: one focal length for
    // both axes, and k3. A new model holds both fixed. They are settings for
    // the calibrations that honour them; projection ignores them, and the
    // multi-board fit (CameraCalibrationFit.h) frees all nine intrinsics.
    void fixSameFocalLength(bool fixed) { m_sameFocalLengthFixed = fixed; }
    void fixK3(bool fixed) { m_k3Fixed = fixed; }
    bool sameFocalLengthFixed() const { return m_sameFocalLengthFixed; }
    bool k3Fixed() const { return m_k3Fixed; }

private:
    cv::Point2d undistortOne(cv::Point2d pixel) const;

    cv::Matx33d m_K;
    cv::Vec<double, 5> m_D;
    bool m_sameFocalLengthFixed = true;
    bool m_k3Fixed = true;
};

} // namespace Tamv6m2p4i30t0
