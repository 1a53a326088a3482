/*
 * Builds the matrices that take global points to pixels and derives epipolar and line geometry
 * from them. Rotation and translation come from the frame's pose through two small accessors, on
 * which the other extrinsic functions rest; joined with the camera's intrinsic matrix they give
 * the full projection. Fundamental matrices, viewing rays and projected lines are then computed
 * from such 3x4 projections. The functions keep no state, so they can be called in any order.
 */
#include "src/Tracking/LineGeometry.h"

#include "src/Base/VgLogging.h"
#include "src/Bundler/SequenceData.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/KyrCamera.h"

#include <Eigen/Dense>

#include <cmath>

namespace Kyr::Edges::Geometry {

Eigen::Matrix3d egExtrinsicRotation(const Frame* frame) { return Tamv6m2p4i30t0::frameRotation(*frame); }

Eigen::Vector3d egExtrinsicTranslation(const Frame* frame) { return Tamv6m2p4i30t0::framePosition(*frame); }

Matrix34d egExtrinsicMat3x4(const Frame* frame)
{
    Matrix34d m;
    m.leftCols<3>() = egExtrinsicRotation(frame);
    m.col(3) = egExtrinsicTranslation(frame);
    return m;
}

Eigen::Matrix4d egExtrinsicMat4x4(const Frame* frame)
{
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m.topRows<3>() = egExtrinsicMat3x4(frame);
    return m;
}

// Converts the result of the vek version, which does the calculation; the two cannot drift apart.
Eigen::Vector3d egExtrinsicCameraCenter(const Frame* frame)
{
    const Vek_1_1::Vec3d<double> c = vekExtrinsicCameraCenter(frame);
    return {c.x, c.y, c.z};
}

Vek_1_1::Vec3d<double> vekExtrinsicCameraCenter(const Frame* frame)
{
    const Eigen::Vector3d c = -egExtrinsicRotation(frame).transpose() * egExtrinsicTranslation(frame);
    return {c.x(), c.y(), c.z()};
}

Vek_1_1::Mat4d<double> vekExtrinsicRotation(const Frame* frame)
{
    const Eigen::Matrix3d R = egExtrinsicRotation(frame);
    Vek_1_1::Mat4d<double> m = Vek_1_1::Mat4d<double>::identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m(i, j) = R(i, j);
    return m;
}

Vek_1_1::Vec3d<double> vekExtrinsicTranslation(const Frame* frame)
{
    const Eigen::Vector3d t = egExtrinsicTranslation(frame);
    return {t.x(), t.y(), t.z()};
}

Vek_1_1::Mat4d<double> vekExtrinsicGlobalToFrame(const Frame* frame)
{
    Vek_1_1::Mat4d<double> m = vekExtrinsicRotation(frame);
    const Eigen::Vector3d t = egExtrinsicTranslation(frame);
    // Elements 12 to 14 of the linear storage are the fourth column only in a column-major layout,
    // so this depends on how the matrix is stored.
    m[12] = t.x();
    m[13] = t.y();
    m[14] = t.z();
    m[15] = 1.0;
    return m;
}

Eigen::Matrix3d egIntrinsicMat(const KyrCamera* camera)
{
    const Vek_1_1::Mat4d<double> k = camera->intrinsic();
    Eigen::Matrix3d K;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) K(i, j) = k(i, j);
    return K;
}

// Valid for an upper triangular K only, as entries below the diagonal are not read. For fx = fy =
// 500, s = 0, centre (320, 240) and k = 1 the last column is (-0.64, -0.48, 1), which takes the
// centre pixel to (0, 0, 1).
Eigen::Matrix3d egCalcInverseIntrinsic(const Eigen::Matrix3d& K)
{
    const double fx = K(0, 0), s = K(0, 1), cx = K(0, 2), fy = K(1, 1), cy = K(1, 2), k = K(2, 2);
    Eigen::Matrix3d inv;
    inv << 1.0 / fx, -s / (fx * fy), (cy * s - fy * cx) / (fx * fy * k), //
        0.0, 1.0 / fy, -cy / (fy * k),                                   //
        0.0, 0.0, 1.0 / k;
    return inv;
}

Matrix34d egFullProjectionMat3x4(const Frame* frame, const KyrCamera* camera)
{
    return egIntrinsicMat(camera) * egExtrinsicMat3x4(frame);
}

Eigen::Matrix3d egFundamentalMatFromP(const Matrix34d& P1, const Matrix34d& P2)
{
    Eigen::Matrix3d F;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            Eigen::Matrix4d m;
            m.row(0) = P1.row((j + 1) % 3);
            m.row(1) = P1.row((j + 2) % 3);
            m.row(2) = P2.row((i + 1) % 3);
            m.row(3) = P2.row((i + 2) % 3);
            F(i, j) = -m.determinant();
        }
    return F;
}

Eigen::Matrix3d egFundamentalMatFromP(const Frame* frame1, const Frame* frame2, const KyrCamera* camera)
{
    return egFundamentalMatFromP(egFullProjectionMat3x4(frame1, camera), egFullProjectionMat3x4(frame2, camera));
}

Eigen::Matrix3d fundamentalMatPureTranslation(double a, double b)
{
    // Only the direction of (a, b) matters. For (3, 4), n is 5 and the pixel (0, 0) gets the
    // epipolar line (-0.8, 0.6, 0), which runs along (3, 4) and is already normalised.
    const double n = std::sqrt(a * a + b * b);
    Eigen::Matrix3d F;
    F << 0.0, 0.0, -b / n, //
        0.0, 0.0, a / n,   //
        b / n, -a / n, 0.0;
    return F;
}

Eigen::Vector3d egViewRayDirection(const Matrix34d& P, const Eigen::Vector2d& x)
{
    const Eigen::Matrix3d M = P.leftCols<3>();
    // The translation column does not affect the direction. The homogeneous 1 makes the third row
    // of M times the unnormalised ray equal 1, so for a K with last row (0, 0, 1) the ray points
    // to the front of the camera; cutLine relies on that sign.
    return (M.inverse() * Eigen::Vector3d(x.x(), x.y(), 1.0)).normalized();
}

bool projectLineNormalized(const Matrix34d& P, const Eigen::Vector3d& X1, const Eigen::Vector3d& X2,
                           Eigen::Vector3d* l, double eps)
{
    const Eigen::Vector3d x1 = P * X1.homogeneous();
    const Eigen::Vector3d x2 = P * X2.homogeneous();
    const Eigen::Vector3d line = x1.cross(x2);
    const double n2 = line[0] * line[0] + line[1] * line[1];
    // Written as a negated comparison so that a NaN length also counts as failure. The length is
    // taken before normalisation, so eps depends on the scale of P and of the points.
    if (!(n2 > eps)) {
        KYR_LOG(1000, L"3d line projects to point!");
        return false;
    }
    if (l) *l = line / std::sqrt(n2);
    return true;
}

} // namespace Kyr::Edges::Geometry
