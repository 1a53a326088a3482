// Pose mathematics of a frame's transform M (4x4, column-major, the layout of
// the host matrix) with rotation R and translation t. The functions read M as
// the map X -> R*X + t whose inverse has the translation -R^T*t ("position");
// omega, phi, kappa describe R^T = Rz(kappa)*Ry(phi)*Rx(omega); the
// quaternion (w, x, y, z) is that of R^T. A frame's host transform maps its
// camera coordinates into the sequence's: there "position" is the translation
// of the sequence-to-camera transform and the camera centre is t
// (Frame::from of the origin).
#pragma once

#include <Eigen/Core>

namespace Tamv6m2p4i30t0::FramePose {

using Matrix4 = Eigen::Matrix4d;
using Vector3 = Eigen::Vector3d;
using Vector4 = Eigen::Vector4d; // (w, x, y, z) for quaternions

// -R^T*t, the "position" (see above).
Vector3 position(const Matrix4& m);

// M with its translation replaced by -R*c and element (3,3) set to 1.
Matrix4 withPosition(const Matrix4& m, const Vector3& c);

// The 3x3 rotation of M in a 4x4 matrix with zero translation and bottom row (0,0,0,1).
Matrix4 rotation(const Matrix4& m);

// N with its translation replaced by -R_N*c and element (3,3) set to 1.
Matrix4 withRotation(const Matrix4& n, const Vector3& c);

// (omega, phi, kappa) in radians.
Vector3 angles(const Matrix4& m);

// World-to-camera rotation R (in a 4x4 matrix, as `rotation` returns it) of the angles.
Matrix4 rotationFromAngles(double omega, double phi, double kappa);

// Unit quaternion of R^T, (w, x, y, z); exactly (1,0,0,0) for an unrotated pose.
Vector4 quaternion(const Matrix4& m);

// World-to-camera rotation R of the unit quaternion q of R^T. q is normalised
// first; returns false (and leaves `out` alone) when q has no usable length.
bool rotationFromQuaternion(const Vector4& q, Matrix4& out);

// Rotation angle between two orientations given by their quaternions, in
// [0, pi], independent of the quaternion signs.
double angleBetween(const Vector4& q1, const Vector4& q2);

// Whether two poses agree: every largest absolute difference (the nine
// rotation elements, the camera centres, the quaternions, the angles, in this
// order) is below eps.
bool equal(const Matrix4& a, const Matrix4& b, double eps);

} // namespace Tamv6m2p4i30t0::FramePose
