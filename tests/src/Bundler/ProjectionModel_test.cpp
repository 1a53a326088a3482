/*
 * Compares the quaternion product, the predictions and their Jacobians with Eigen's results and
 * with central differences. Quaternions are passed as plain arrays with the scalar part first. A
 * rotation is a fixed reference plus a three-component increment, which composeRotation turns into
 * the quaternion that calcImgProj takes, while calcImgProjJac takes the reference and the
 * increment themselves.
 */
#include <random>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include "src/Bundler/ProjectionModel.h"

using Tamv6m2p4i30t0::ProjectionModel;

namespace {

// Four independent normal values, once normalised, give a direction spread evenly over the unit
// sphere, so no rotation is preferred.
Eigen::Quaterniond randomQuaternion(std::mt19937& rng)
{
    std::normal_distribution<double> g(0.0, 1.0);
    Eigen::Quaterniond q(g(rng), g(rng), g(rng), g(rng));
    return q.normalized();
}

// Prediction as a function of the nine unknowns (rho, t, X).
template <int D>
Eigen::Matrix<double, D, 1> predict(const double* intr, const double* qRef, const Eigen::Matrix<double, 9, 1>& u)
{
    // The rotation is composed anew on each call, so a change in rho passes through
    // composeRotation and the differences include its derivative.
    double q[4];
    ProjectionModel::composeRotation(qRef, u.data(), q);
    Eigen::Matrix<double, D, 1> out;
    ProjectionModel::calcImgProj(intr, q, u.data() + 3, u.data() + 6, out);
    return out;
}

// D selects the prediction: 2 for image coordinates, 3 for the point in the camera frame. Columns
// 0 to 2 belong to the increment, 3 to 5 to the translation and 6 to 8 to the target.
template <int D>
void expectJacobianMatchesCentralDifferences(std::mt19937& rng)
{
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    const double intr[5] = {10.0 + uni(rng), 0.3 * uni(rng), 0.2 * uni(rng), 1.0 + 0.1 * uni(rng), 0.05 * uni(rng)};
    const Eigen::Quaterniond qr = randomQuaternion(rng);
    const double qRef[4] = {qr.w(), qr.x(), qr.y(), qr.z()};
    Eigen::Matrix<double, 9, 1> u;
    // The increment's squared length stays at or below 0.25 + 0.09 + 0.09 = 0.43, well inside the
    // unit ball, so its scalar part is smooth at the tested point.
    u << 0.5 * uni(rng), 0.3 * uni(rng), 0.3 * uni(rng), uni(rng), uni(rng), 0.0, uni(rng), uni(rng), uni(rng);
    // Keep the point well in front of the camera.
    double q[4];
    ProjectionModel::composeRotation(qRef, u.data(), q);
    const Eigen::Vector3d C = ProjectionModel::cameraPoint(q, u.data() + 3, u.data() + 6);
    // C was computed with a zero z translation, and translation adds directly to the camera point,
    // so the depth becomes 5. A depth near zero would make the differences useless.
    u[5] = 5.0 - C[2] + u[5];
    Eigen::Matrix<double, D, 9, Eigen::RowMajor> J;
    ProjectionModel::calcImgProjJac(intr, qRef, u.data(), u.data() + 3, u.data() + 6, J);
    // The truncation error falls with h squared, while rounding grows as about 1e-16 / h, or 1e-10
    // here; both stay below the tolerance for values of this size.
    const double h = 1e-6;
    for (int c = 0; c < 9; ++c) {
        Eigen::Matrix<double, 9, 1> up = u;
        Eigen::Matrix<double, 9, 1> um = u;
        up[c] += h;
        um[c] -= h;
        const Eigen::Matrix<double, D, 1> numeric = (predict<D>(intr, qRef, up) - predict<D>(intr, qRef, um)) / (2 * h);
        for (int r = 0; r < D; ++r) {
            EXPECT_NEAR(J(r, c), numeric[r], 1e-6 * std::max(1.0, std::fabs(numeric[r]))) << "row " << r << " col " << c;
        }
    }
}

} // namespace

TEST(ProjectionModel, QuatMultEqualsEigenProduct)
{
    std::mt19937 rng(3);
    std::normal_distribution<double> g(0.0, 1.0);
    for (int n = 0; n < 50; ++n) {
        // Not normalised: the product is bilinear for any length.
        const Eigen::Quaterniond a(g(rng), g(rng), g(rng), g(rng));
        const Eigen::Quaterniond b(g(rng), g(rng), g(rng), g(rng));
        // Eigen's constructor also takes w first, but its internal storage puts w last, so the
        // components are copied by name.
        const double qa[4] = {a.w(), a.x(), a.y(), a.z()};
        const double qb[4] = {b.w(), b.x(), b.y(), b.z()};
        double r[4];
        ProjectionModel::quatMult(qa, qb, r);
        const Eigen::Quaterniond e = a * b;
        EXPECT_NEAR(r[0], e.w(), 1e-12);
        EXPECT_NEAR(r[1], e.x(), 1e-12);
        EXPECT_NEAR(r[2], e.y(), 1e-12);
        EXPECT_NEAR(r[3], e.z(), 1e-12);
    }
}

TEST(ProjectionModel, RotationMatchesEigenAndZeroIncrementIsReference)
{
    std::mt19937 rng(5);
    const Eigen::Quaterniond qr = randomQuaternion(rng);
    const double qRef[4] = {qr.w(), qr.x(), qr.y(), qr.z()};
    const double rho[3] = {0.0, 0.0, 0.0};
    double q[4];
    ProjectionModel::composeRotation(qRef, rho, q);
    const double X[3] = {0.3, -1.2, 4.0};
    const double t[3] = {0.1, 0.2, 0.3};
    ProjectionModel::Vec3 C;
    // The three-component prediction is R * X + t itself and needs no intrinsics, so null is
    // passed for them.
    ProjectionModel::calcImgProj(nullptr, q, t, X, C);
    const Eigen::Vector3d expected = qr.toRotationMatrix() * Eigen::Vector3d(X[0], X[1], X[2]) + Eigen::Vector3d(t[0], t[1], t[2]);
    EXPECT_LT((C - expected).norm(), 1e-12);

    // The increment multiplies on the left of the reference.
    const double rho2[3] = {0.1, -0.2, 0.05};
    ProjectionModel::composeRotation(qRef, rho2, q);
    // The scalar part completes the increment to unit length: the square root of 0.9475 is about
    // 0.9734. Swapping the factors would give a different rotation, so this also fixes the order
    // of the product.
    const Eigen::Quaterniond dq(std::sqrt(1 - 0.01 - 0.04 - 0.0025), 0.1, -0.2, 0.05);
    const Eigen::Quaterniond e = dq * qr;
    EXPECT_NEAR(q[0], e.w(), 1e-12);
    EXPECT_NEAR(q[3], e.z(), 1e-12);

    // Outside the unit ball the scalar part is 0 and the prediction stays defined.
    const double big[3] = {1.0, 1.0, 0.0};
    EXPECT_EQ(ProjectionModel::incrementScalar(big), 0.0);
}

TEST(ProjectionModel, JacobiansMatchCentralDifferences)
{
    std::mt19937 rng(11);
    for (int n = 0; n < 20; ++n) {
        expectJacobianMatchesCentralDifferences<2>(rng);
        expectJacobianMatchesCentralDifferences<3>(rng);
    }
}

TEST(ProjectionModel, JacobianStructure)
{
    const double intr[5] = {10.0, 0.0, 0.0, 1.0, 0.0};
    const Eigen::Quaterniond qr(Eigen::AngleAxisd(0.4, Eigen::Vector3d(1, 2, 3).normalized()));
    const double qRef[4] = {qr.w(), qr.x(), qr.y(), qr.z()};
    const double rho[3] = {0.1, 0.05, -0.1};
    const double t[3] = {0.0, 0.0, 3.0};
    const double X[3] = {0.5, 0.5, 2.0};
    ProjectionModel::Jac3 J3;
    ProjectionModel::calcImgProjJac(intr, qRef, rho, t, X, J3);
    // Translation is added after the rotation, so its derivative is the identity without any
    // rounding.
    EXPECT_EQ(Eigen::Matrix3d(J3.block<3, 3>(0, 3)), Eigen::Matrix3d::Identity());
    double q[4];
    ProjectionModel::composeRotation(qRef, rho, q);
    // The camera point is linear in the target, so these three columns are the composed rotation
    // matrix.
    EXPECT_LT((J3.block<3, 3>(0, 6) - ProjectionModel::rotationMatrix(q)).norm(), 1e-15);
    ProjectionModel::Jac2 J2;
    ProjectionModel::calcImgProjJac(intr, qRef, rho, t, X, J2);
    // With these intrinsics, moving the camera point along x leaves the second image coordinate
    // unchanged, so the entry is an exact zero.
    EXPECT_EQ(J2(1, 3), 0.0);
}

TEST(ProjectionModel, PointOnCameraPlaneGivesNonFinitePrediction)
{
    const double intr[5] = {10.0, 0.0, 0.0, 1.0, 0.0};
    const double q[4] = {1.0, 0.0, 0.0, 0.0};
    const double t[3] = {0.0, 0.0, 0.0};
    // With the identity rotation and no translation the depth is 0. The division must show up as
    // an infinite or NaN value that callers can detect, not as a finite coordinate.
    const double X[3] = {1.0, 1.0, 0.0};
    ProjectionModel::Vec2 uv;
    ProjectionModel::calcImgProj(intr, q, t, X, uv);
    EXPECT_FALSE(uv.allFinite());
}
