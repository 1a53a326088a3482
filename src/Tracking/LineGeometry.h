// Camera and line geometry of the 3-D line reconstruction: a frame's
// global-to-camera transform (R_f, t_f) and centre, the intrinsic matrix and
// its closed-form inverse, projection and fundamental matrices, viewing rays
// and the projection of a 3-D line as a normalised image line.
//
// A global point X has camera coordinates R_f * X + t_f, the estimators'
// reading of a frame's pose (frameRotation, framePosition); the camera centre
// is C_f = -R_f^T * t_f. A 2-D line (a, b, c) holds the
// pixels with a*x + b*y + c = 0; normalised, a^2 + b^2 = 1. `eg` functions
// answer Eigen types, `vek` ones the base library's. Nothing here tests its
// input (singular matrices give non-finite results) except
// projectLineNormalized, which answers false for a line that images to a point.
#pragma once

#include "VekBase/Vec.h"

#include <Eigen/Core>

class KyrCamera;
namespace Tamv6m2p4i30t0 {
class Frame;
}

namespace Kyr::Edges::Geometry {

using Frame = Tamv6m2p4i30t0::Frame;
using Matrix34d = Eigen::Matrix<double, 3, 4>;

Eigen::Matrix3d egExtrinsicRotation(const Frame* frame);
Eigen::Vector3d egExtrinsicTranslation(const Frame* frame);
Matrix34d egExtrinsicMat3x4(const Frame* frame);
Eigen::Matrix4d egExtrinsicMat4x4(const Frame* frame);
Eigen::Vector3d egExtrinsicCameraCenter(const Frame* frame);

Vek_1_1::Vec3d<double> vekExtrinsicCameraCenter(const Frame* frame);
// R_f with zero translation.
Vek_1_1::Mat4d<double> vekExtrinsicRotation(const Frame* frame);
Vek_1_1::Vec3d<double> vekExtrinsicTranslation(const Frame* frame);
Vek_1_1::Mat4d<double> vekExtrinsicGlobalToFrame(const Frame* frame);

Eigen::Matrix3d egIntrinsicMat(const KyrCamera* camera);
Eigen::Matrix3d egCalcInverseIntrinsic(const Eigen::Matrix3d& K);
// K * [R_f t_f]: homogeneous global points to homogeneous pixels.
Matrix34d egFullProjectionMat3x4(const Frame* frame, const KyrCamera* camera);

// F with x2^T F x1 = 0 for the images x1 = P1 X, x2 = P2 X (not normalised).
Eigen::Matrix3d egFundamentalMatFromP(const Matrix34d& P1, const Matrix34d& P2);
Eigen::Matrix3d egFundamentalMatFromP(const Frame* frame1, const Frame* frame2, const KyrCamera* camera);
// a = b = 0 is not allowed.
Eigen::Matrix3d fundamentalMatPureTranslation(double a, double b);

// Unit direction, in global coordinates, of the ray through pixel x.
Eigen::Vector3d egViewRayDirection(const Matrix34d& P, const Eigen::Vector2d& x);

// The normalised image line of the 3-D line through X1 and X2. False (and a
// level-1000 log line, `l` untouched) when it images to a point: the squared
// length of its normal is not above eps.
bool projectLineNormalized(const Matrix34d& P, const Eigen::Vector3d& X1, const Eigen::Vector3d& X2,
                           Eigen::Vector3d* l, double eps);

} // namespace Kyr::Edges::Geometry
