// A pinhole camera with OpenCV's five distortion coefficients whose radial
// term k1 changes with the depth of the observed point:
//   k1(Z) = k1 + depthK1 * (1 / Z - 1 / distance)
// with Z the point's depth in the sensor frame (the unit of the extrinsics,
// metres) and `distance` the calibration distance at which the five
// coefficients hold. With depthK1 = 0 (a new model) it is the plain model.
//
// Depth inputs: projectPoints knows every point's depth; undistortPoints
// and rayReconstruction take approximate world points (one per pixel) for
// it and fall back to the calibration distance without them.
//
// Parameter vector (basicToParams, initFromParamsVector), 14 values: fx,
// fy, cx, cy, skew, k1, k2, p1, p2, k3, distance, depthK1, image width,
// image height.
//
// Like every sensor: held by std::shared_ptr, immutable but for its
// extrinsics and initFromParamsVector, const members safe on several threads.
#pragma once

#include "VekCamCal/CameraSensor.h"

#include <vector>

namespace Tamv6m2p4i30t0 {

class CameraSensorDepthDependent : public CameraSensorSimpleCV {
public:
    struct BasicRepresentationType {
        cv::Matx33d K = cv::Matx33d::eye();
        cv::Vec<double, 5> D{0, 0, 0, 0, 0};
        double distance = 1.0; // calibration distance, > 0
        double depthK1 = 0.0;
        cv::Size imageSize;
    };
    static constexpr std::size_t kParams = 14;

    // As CameraSensorSimpleCV; calibration distance 1, depthK1 0.
    CameraSensorDepthDependent(cv::InputArray K, cv::InputArray D, cv::InputArray R = cv::noArray(),
                               cv::InputArray t = cv::noArray(), cv::Size imageSize = cv::Size());

    std::shared_ptr<CameraSensor> duplicate() const override;
    bool handlesDepthValues() const override { return true; }

    BasicRepresentationType getBasicRepresentation() const;
    // Clears `params` and writes the record's 14 values; false (params
    // empty) for a distance that is not a positive finite number.
    static bool basicToParams(const BasicRepresentationType& basic, std::vector<double>& params);
    // Takes the intrinsics, distance and depth term from a parameter vector
    // (the extrinsics stay). 0; -1 and no change for a vector of another
    // length or a distance that is not positive and finite.
    virtual int initFromParamsVector(const std::vector<double>& params);

    double distance() const { return m_distance; }
    double depthK1() const { return m_depthK1; }
    // k1 for a point at depth z (the calibration distance's k1 for z <= 0).
    double k1At(double z) const;

    void undistortPoints(const std::vector<cv::Point2f>& in, std::vector<cv::Point2f>& out,
                         const std::vector<cv::Point3f>& depths = {}) const override;
    void undistortPoints(const std::vector<cv::Point2d>& in, std::vector<cv::Point2d>& out,
                         const std::vector<cv::Point3d>& depths = {}) const override;
    void projectPoints(const std::vector<cv::Point3f>& points, std::vector<cv::Point2f>& out,
                       bool withDistortion = true, bool pointsInSensorFrame = false) const override;
    void projectPoints(const std::vector<cv::Point3d>& points, std::vector<cv::Point2d>& out,
                       bool withDistortion = true, bool pointsInSensorFrame = false) const override;

private:
    // The plain model with k1 at depth z (the pose left at the identity).
    CameraSensorSimpleCV modelAt(double z) const;

    double m_distance = 1.0;
    double m_depthK1 = 0.0;
};

} // namespace Tamv6m2p4i30t0
