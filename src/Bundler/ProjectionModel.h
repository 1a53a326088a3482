// Prediction of an observation from a frame's pose and a target's position,
// and its exact Jacobian. Quaternions are (w, x, y, z).
//
// A frame's rotation is q = (sqrt(1 - |rho|^2), rho) ⊗ q_ref; a target X lies
// at C = R(q) X + t in camera coordinates, R(q) the rotation operator of the
// (not normalised) quaternion. A 2-D equation predicts the pinhole image
// u = (f Xc + s Yc) / Zc + cx, v = a f Yc / Zc + cy; a 3-D equation predicts C.
#pragma once

#include <cmath>

#include <Eigen/Core>
#include <Eigen/Geometry>

namespace Tamv6m2p4i30t0 {

struct ProjectionModel {
    using Vec2 = Eigen::Matrix<double, 2, 1>;
    using Vec3 = Eigen::Matrix<double, 3, 1>;
    using Jac2 = Eigen::Matrix<double, 2, 9, Eigen::RowMajor>;
    using Jac3 = Eigen::Matrix<double, 3, 9, Eigen::RowMajor>;
    using Mat3 = Eigen::Matrix<double, 3, 3>;

    // r = a ⊗ b (Hamilton product) in the eight-multiplication form.
    static void quatMult(const double* a, const double* b, double* r) noexcept
    {
        const double A = (a[3] + a[1]) * (b[1] + b[2]);
        const double B = (a[1] - a[3]) * (b[1] - b[2]);
        const double C = (a[0] + a[2]) * (b[0] - b[3]);
        const double D = (a[0] - a[2]) * (b[0] + b[3]);
        const double H = (A - B + C + D) * 0.5;
        const double r0 = (a[3] - a[2]) * (b[2] - b[3]) + H - A;
        const double r1 = (a[0] + a[1]) * (b[0] + b[1]) - H - B;
        const double r2 = H - (a[1] - a[0]) * (b[2] + b[3]) - D;
        const double r3 = H - (a[2] + a[3]) * (b[1] - b[0]) - C;
        r[0] = r0;
        r[1] = r1;
        r[2] = r2;
        r[3] = r3;
    }

    // Scalar part of the increment; 0 outside the unit ball.
    static double incrementScalar(const double* rho) noexcept
    {
        const double n2 = rho[0] * rho[0] + rho[1] * rho[1] + rho[2] * rho[2];
        return n2 > 1.0 ? 0.0 : std::sqrt(1.0 - n2);
    }

    // q = (w(rho), rho) ⊗ qRef.
    static void composeRotation(const double* qRef, const double* rho, double* q) noexcept
    {
        const double dq[4] = {incrementScalar(rho), rho[0], rho[1], rho[2]};
        quatMult(dq, qRef, q);
    }

    static Mat3 rotationMatrix(const double* q) noexcept
    {
        const double w = q[0], x = q[1], y = q[2], z = q[3];
        Mat3 R;
        R << w * w + x * x - y * y - z * z, 2.0 * (x * y - w * z), 2.0 * (x * z + w * y),
            2.0 * (x * y + w * z), w * w - x * x + y * y - z * z, 2.0 * (y * z - w * x),
            2.0 * (x * z - w * y), 2.0 * (y * z + w * x), w * w - x * x - y * y + z * z;
        return R;
    }

    static Vec3 cameraPoint(const double* q, const double* t, const double* X) noexcept
    {
        return rotationMatrix(q) * Vec3(X[0], X[1], X[2]) + Vec3(t[0], t[1], t[2]);
    }

    // 2-D prediction for the composed rotation q.
    static void calcImgProj(const double* intr, const double* q, const double* t, const double* X, Vec2& out) noexcept
    {
        const Vec3 C = cameraPoint(q, t, X);
        out[0] = (intr[0] * C[0] + intr[4] * C[1]) / C[2] + intr[1];
        out[1] = intr[3] * intr[0] * C[1] / C[2] + intr[2];
    }

    // 3-D prediction: the camera-frame point (the intrinsics are not used).
    static void calcImgProj(const double*, const double* q, const double* t, const double* X, Vec3& out) noexcept
    {
        out = cameraPoint(q, t, X);
    }

    // Jacobian of a 2-D equation: columns rho (3), t (3), X (3).
    static void calcImgProjJac(const double* intr, const double* qRef, const double* rho, const double* t,
                               const double* X, Jac2& J) noexcept
    {
        Mat3 R;
        Mat3 dCdRho;
        derivatives(qRef, rho, X, R, dCdRho);
        const Vec3 C = R * Vec3(X[0], X[1], X[2]) + Vec3(t[0], t[1], t[2]);
        const double f = intr[0], a = intr[3], s = intr[4];
        const double iz = 1.0 / C[2];
        Eigen::Matrix<double, 2, 3> P;
        P << f * iz, s * iz, -(f * C[0] + s * C[1]) * iz * iz, 0.0, a * f * iz, -a * f * C[1] * iz * iz;
        J.block<2, 3>(0, 0) = P * dCdRho;
        J.block<2, 3>(0, 3) = P;
        J.block<2, 3>(0, 6) = P * R;
    }

    // Jacobian of a 3-D equation (the intrinsics are not used).
    static void calcImgProjJac(const double*, const double* qRef, const double* rho, const double*, const double* X,
                               Jac3& J) noexcept
    {
        Mat3 R;
        Mat3 dCdRho;
        derivatives(qRef, rho, X, R, dCdRho);
        J.block<3, 3>(0, 0) = dCdRho;
        J.block<3, 3>(0, 3).setIdentity();
        J.block<3, 3>(0, 6) = R;
    }

private:
    // R(q) and dC/drho for q = (w(rho), rho) ⊗ qRef.
    static void derivatives(const double* qRef, const double* rho, const double* Xp, Mat3& R, Mat3& dCdRho) noexcept
    {
        double q[4];
        composeRotation(qRef, rho, q);
        R = rotationMatrix(q);
        const Vec3 X(Xp[0], Xp[1], Xp[2]);
        const Vec3 v(q[1], q[2], q[3]);
        const double qw = q[0];
        const double vx = v.dot(X);
        // d(R(q) X)/dq: column 0 by the scalar part, columns 1..3 by the vector part.
        Eigen::Matrix<double, 3, 4> dRX;
        dRX.col(0) = 2.0 * (qw * X + v.cross(X));
        Mat3 cross;
        cross << 0.0, -X[2], X[1], X[2], 0.0, -X[0], -X[1], X[0], 0.0;
        dRX.block<3, 3>(0, 1) = 2.0 * (vx * Mat3::Identity() + v * X.transpose() - X * v.transpose() - qw * cross);
        // dq/drho: the right-product matrix of qRef times d(w, rho)/drho.
        const double r0 = qRef[0], r1 = qRef[1], r2 = qRef[2], r3 = qRef[3];
        Eigen::Matrix<double, 4, 4> M;
        M << r0, -r1, -r2, -r3, r1, r0, r3, -r2, r2, -r3, r0, r1, r3, r2, -r1, r0;
        const double w = incrementScalar(rho);
        Eigen::Matrix<double, 4, 3> dInc;
        dInc.row(0) << -rho[0] / w, -rho[1] / w, -rho[2] / w;
        dInc.block<3, 3>(1, 0).setIdentity();
        dCdRho = dRX * (M * dInc);
    }
};

} // namespace Tamv6m2p4i30t0
