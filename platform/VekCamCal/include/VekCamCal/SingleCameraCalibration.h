// Single-camera models of the camera-calibration library.
//
// SingleCameraCalibration: a pinhole camera with OpenCV's five distortion
// coefficients (CameraSensorSimpleCV), as a board calibration produces it,
// with the stereo calibration of two such cameras.
//
// SingleCameraCalibration_01: the same model with a residual table correction
// (TableBasedDistortionCorrection.h) on top, read from its versioned
// attribute containers: a SingleCalibrationContainer (major version) holding
// a SingleCalibrationContainer_01 as the field "calib_01" (sensor resolution,
// the table's points per row and values, camera matrix, distortion, rotation
// and translation). Projection: extrinsics, intrinsics and distortion, then
// the table's distortPoints; undistortion the other way round.
//
// Units: pixels with centres at integer coordinates; extrinsics world to
// sensor (X_sensor = R X_world + t). Models are held by std::shared_ptr like
// every CameraSensor; a model is immutable but for its extrinsics and may be
// read from several threads at once. The containers are host attribute
// containers (Vek_1_1::SmartPtr) and plain values otherwise.
#pragma once

#include "TamLib/AttrContainer.h"
#include "VekBase/SmartPtr.h"
#include "VekBase/Vec.h"
#include "VekCamCal/CameraSensor.h"
#include "VekCamCal/TableBasedDistortionCorrection.h"

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

namespace Tamv6m2p4i30t0 {

class SingleCameraCalibration : public CameraSensorSimpleCV {
public:
    // K 3x3, D up to 5 coefficients; R (3x3 or rotation vector) and T world
    // to sensor, empty for the identity. Throws std::invalid_argument like
    // CameraSensorSimpleCV.
    SingleCameraCalibration(cv::InputArray K, cv::InputArray D, cv::InputArray R = cv::noArray(),
                            cv::InputArray T = cv::noArray(), cv::Size imageSize = cv::Size());

    std::shared_ptr<CameraSensor> duplicate() const override;

    // cv::stereoCalibrate of this camera (1) and `other` (2) over board views:
    // per view the board points and their images in both cameras. R and T
    // map camera-1 into camera-2 coordinates (X2 = R X1 + T); E and F the
    // essential and fundamental matrices. Refined intrinsics stay in the
    // call's copies: neither model changes. Returns the RMS in pixels; throws
    // std::invalid_argument for a null other camera, no views or lists of
    // unequal lengths (OpenCV's own errors reach the caller).
    double stereoCalibrate(const std::vector<std::vector<cv::Point3f>>& objectPoints,
                           const std::vector<std::vector<cv::Point2f>>& imagePoints1,
                           const std::vector<std::vector<cv::Point2f>>& imagePoints2,
                           const std::shared_ptr<const CameraSensor>& other, cv::Size imageSize, cv::Mat& R,
                           cv::Mat& T, cv::Mat& E, cv::Mat& F, const cv::TermCriteria& criteria, int flags) const;
};

// The container of the version-1 model: its major version and the field "calib_01".
class SingleCalibrationContainer : public AttrContainer {
public:
    SingleCalibrationContainer(int createType = CreateType::Default, const AttrContainer* source = nullptr);
    int majorVersion() const { return m_majorVersion; }
    void majorVersion(int version) { m_majorVersion = version; }

private:
    int m_majorVersion = 0;
};

class SingleCalibrationContainer_01 : public AttrContainer {
public:
    SingleCalibrationContainer_01(int createType = CreateType::Default, const AttrContainer* source = nullptr);

    int minorVersion() const { return m_minorVersion; }
    void minorVersion(int version) { m_minorVersion = version; }
    Vek_1_1::SVec2d<unsigned int> sensorResolution() const { return m_resolution; }
    void sensorResolution(Vek_1_1::SVec2d<unsigned int> resolution) { m_resolution = resolution; }
    int tableBasedCorrPtsInOneRow() const { return m_ptsPerRow; }
    void tableBasedCorrPtsInOneRow(int points) { m_ptsPerRow = points; }
    const std::vector<Vek_1_1::SVec2d<double>>& tableBasedCorrValues() const { return m_values; }
    void tableBasedCorrValues(std::vector<Vek_1_1::SVec2d<double>> values) { m_values = std::move(values); }
    // Deep copies of the four matrices (as CV_64F).
    void setMatDistortionRT(const cv::Mat& K, const cv::Mat& D, const cv::Mat& R, const cv::Mat& T);
    const cv::Mat& cameraMatrix() const { return m_K; }
    const cv::Mat& distortion() const { return m_D; }
    const cv::Mat& rotation() const { return m_R; }
    const cv::Mat& translation() const { return m_T; }

private:
    int m_minorVersion = 0;
    Vek_1_1::SVec2d<unsigned int> m_resolution{0, 0};
    int m_ptsPerRow = 0;
    std::vector<Vek_1_1::SVec2d<double>> m_values;
    cv::Mat m_K, m_D, m_R, m_T;
};

class SingleCameraCalibration_01 : public SingleCameraCalibration {
public:
    // Throws std::invalid_argument for a null container, one without the
    // field "calib_01" of the right class, a camera matrix that is not 3x3
    // or a table whose values do not fit its grid.
    explicit SingleCameraCalibration_01(Vek_1_1::SmartPtr<const SingleCalibrationContainer> container);

    std::shared_ptr<CameraSensor> duplicate() const override;

    void undistortPoints(const std::vector<cv::Point2f>& in, std::vector<cv::Point2f>& out,
                         const std::vector<cv::Point3f>& depths = {}) const override;
    void undistortPoints(const std::vector<cv::Point2d>& in, std::vector<cv::Point2d>& out,
                         const std::vector<cv::Point3d>& depths = {}) const override;
    void projectPoints(const std::vector<cv::Point3f>& points, std::vector<cv::Point2f>& out,
                       bool withDistortion = true, bool pointsInSensorFrame = false) const override;
    void projectPoints(const std::vector<cv::Point3d>& points, std::vector<cv::Point2d>& out,
                       bool withDistortion = true, bool pointsInSensorFrame = false) const override;

    const TableBasedDistortionCorrection& table() const { return m_table; }
    int majorVersion() const { return m_major; }
    int minorVersion() const { return m_minor; }

private:
    SingleCameraCalibration_01(const SingleCalibrationContainer_01& c, int major);

    TableBasedDistortionCorrection m_table;
    int m_major = 0, m_minor = 0;
};

} // namespace Tamv6m2p4i30t0
