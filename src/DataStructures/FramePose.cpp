/*
 * Converts a 4x4 transform to and from a position, three angles and a quaternion, without keeping
 * any state. The angles and the quaternion describe the transpose of the stored rotation, so each
 * conversion transposes once on its way in or out. The rotation block is taken as orthonormal: its
 * transpose serves as its inverse, and nothing here restores that property.
 */
#include "src/DataStructures/FramePose.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>

namespace Tamv6m2p4i30t0::FramePose {

namespace {

Eigen::Matrix3d rot3(const Matrix4& m)
{
    return m.topLeftCorner<3, 3>();
}

// Quaternion of a rotation matrix by the trace method; when the trace is not
// positive, the branch of the largest diagonal element.
Vector4 quaternionOfMatrix(const Eigen::Matrix3d& a)
{
    const double trace = a(0, 0) + a(1, 1) + a(2, 2);
    Vector4 q;
    if (trace > 0.0) {
        // The square root is 2w, so w = 0.25 / s; for the identity the trace is 3, s = 0.25 and w
        // = 1.
        const double s = 0.5 / std::sqrt(trace + 1.0);
        q << 0.25 / s, (a(2, 1) - a(1, 2)) * s, (a(0, 2) - a(2, 0)) * s, (a(1, 0) - a(0, 1)) * s;
    } else if (a(0, 0) >= a(1, 1) && a(0, 0) >= a(2, 2)) {
        // Dividing by the largest component keeps the divisor away from zero: a half turn about x
        // has the diagonal (1, -1, -1), giving s = 4, x = 1 and w = 0.
        const double s = 2.0 * std::sqrt(1.0 + a(0, 0) - a(1, 1) - a(2, 2));
        q << (a(2, 1) - a(1, 2)) / s, 0.25 * s, (a(0, 1) + a(1, 0)) / s, (a(0, 2) + a(2, 0)) / s;
    } else if (a(1, 1) >= a(2, 2)) {
        const double s = 2.0 * std::sqrt(1.0 + a(1, 1) - a(0, 0) - a(2, 2));
        q << (a(0, 2) - a(2, 0)) / s, (a(0, 1) + a(1, 0)) / s, 0.25 * s, (a(1, 2) + a(2, 1)) / s;
    } else {
        const double s = 2.0 * std::sqrt(1.0 + a(2, 2) - a(0, 0) - a(1, 1));
        q << (a(1, 0) - a(0, 1)) / s, (a(0, 2) + a(2, 0)) / s, (a(1, 2) + a(2, 1)) / s, 0.25 * s;
    }
    return q;
}

Matrix4 embed(const Eigen::Matrix3d& r)
{
    Matrix4 out = Matrix4::Identity();
    out.topLeftCorner<3, 3>() = r;
    return out;
}

} // namespace

Vector3 position(const Matrix4& m)
{
    return -(rot3(m).transpose() * m.block<3, 1>(0, 3));
}

Matrix4 withPosition(const Matrix4& m, const Vector3& c)
{
    Matrix4 out = m;
    // The inverse of what position() computes, so position() of the result gives c back.
    out.block<3, 1>(0, 3) = -(rot3(m) * c);
    out(3, 3) = 1.0;
    return out;
}

Matrix4 rotation(const Matrix4& m)
{
    return embed(rot3(m));
}

Matrix4 withRotation(const Matrix4& n, const Vector3& c)
{
    return withPosition(n, c);
}

Vector3 angles(const Matrix4& m)
{
    const Eigen::Matrix3d r = rot3(m);
    // Elements are read with row and column swapped, r(1, 2) being element (2, 1) of the
    // transpose. The square root is never negative, which keeps phi within [-pi/2, pi/2].
    return {std::atan2(r(1, 2), r(2, 2)),
            std::atan2(-r(0, 2), std::sqrt(r(0, 0) * r(0, 0) + r(0, 1) * r(0, 1))),
            std::atan2(r(0, 1), r(0, 0))};
}

Matrix4 rotationFromAngles(double omega, double phi, double kappa)
{
    const Eigen::Quaterniond q = Eigen::AngleAxisd(kappa, Eigen::Vector3d::UnitZ())
                                 * Eigen::AngleAxisd(phi, Eigen::Vector3d::UnitY())
                                 * Eigen::AngleAxisd(omega, Eigen::Vector3d::UnitX());
    return embed(q.toRotationMatrix().transpose());
}

Vector4 quaternion(const Matrix4& m)
{
    const Vector4 raw = quaternionOfMatrix(rot3(m).transpose());
    // Through axis and angle and back, so that a (numerically) unrotated pose
    // answers exactly (1, 0, 0, 0).
    const Eigen::Vector3d v = raw.tail<3>();
    const double sq = v.squaredNorm();
    double angle = 0.0;
    Eigen::Vector3d axis = Eigen::Vector3d::UnitX();
    if (sq >= 1e-24) {
        // Rounding can leave w just outside [-1, 1], where acos would give NaN.
        angle = 2.0 * std::acos(std::clamp(raw(0), -1.0, 1.0));
        axis = v / std::sqrt(sq);
    }
    Vector4 q;
    q(0) = std::cos(0.5 * angle);
    q.tail<3>() = std::sin(0.5 * angle) * axis;
    return q / q.norm();
}

bool rotationFromQuaternion(const Vector4& q, Matrix4& out)
{
    const double len = q.norm();
    if (!std::isfinite(len) || len < 1e-12) {
        return false;
    }
    const Vector4 u = q / len;
    const double w = u(0), x = u(1), y = u(2), z = u(3);
    Eigen::Matrix3d a;
    a << 1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y),
        2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
        2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y);
    // The matrix `a` is built for the transpose, hence the second transpose. Its terms are
    // products of two components, so q and -q give the same rotation.
    out = embed(a.transpose());
    return true;
}

double angleBetween(const Vector4& q1, const Vector4& q2)
{
    // For unit quaternions d is the cosine of half the angle, and squaring drops its sign: d =
    // 0.7071 gives 2 * 0.5 - 1 = 0, hence pi/2.
    const double d = q1.dot(q2);
    return std::acos(std::clamp(2.0 * d * d - 1.0, -1.0, 1.0));
}

bool equal(const Matrix4& a, const Matrix4& b, double eps)
{
    // The comparison is strict, so with eps 0 even identical poses are unequal.
    auto below = [eps](const auto& d) { return d.cwiseAbs().maxCoeff() < eps; };
    return below(rot3(a) - rot3(b)) && below(position(a) - position(b)) && below(quaternion(a) - quaternion(b))
           && below(angles(a) - angles(b));
}

} // namespace Tamv6m2p4i30t0::FramePose
