#include "src/DataStructures/FramePose.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace Tamv6m2p4i30t0;
using FramePose::Matrix4;
using FramePose::Vector3;
using FramePose::Vector4;

namespace {

Matrix4 pose(double x, double y, double z, double omega, double phi, double kappa)
{
    return FramePose::withPosition(FramePose::rotationFromAngles(omega, phi, kappa), Vector3(x, y, z));
}

} // namespace

TEST(FramePose, TranslationOnlyPose)
{
    const Matrix4 m = pose(1, 2, 3, 0, 0, 0);
    EXPECT_TRUE((m.topLeftCorner<3, 3>().isIdentity(0.0)));
    EXPECT_EQ(Vector3(m(0, 3), m(1, 3), m(2, 3)), Vector3(-1, -2, -3));
    EXPECT_EQ(m.row(3), Eigen::RowVector4d(0, 0, 0, 1));
    EXPECT_EQ(FramePose::position(m), Vector3(1, 2, 3));
    // Stored column-major: translation at indices 12..14.
    EXPECT_EQ(m.data()[12], -1.0);
    EXPECT_EQ(m.data()[14], -3.0);
}

TEST(FramePose, IdentityQuaternionIsExact)
{
    const Vector4 q = FramePose::quaternion(Matrix4::Identity());
    EXPECT_EQ(q(0), 1.0);
    EXPECT_EQ(q(1), 0.0);
    EXPECT_EQ(q(2), 0.0);
    EXPECT_EQ(q(3), 0.0);
    // A numerically unrotated pose as well.
    const Vector4 q2 = FramePose::quaternion(pose(5, 6, 7, 0, 0, 0));
    EXPECT_EQ(q2, Vector4(1, 0, 0, 0));
}

TEST(FramePose, AnglesRoundTrip)
{
    struct Case {
        double omega, phi, kappa;
    };
    const Case cases[] = {{0.1, 0.2, 0.3}, {-3.0, 1.5, 3.1}, {2.5, -1.2, -0.7}, {0.0, 0.0, 0.0}};
    for (const auto& c : cases) {
        const Vector3 a = FramePose::angles(pose(0, 0, 0, c.omega, c.phi, c.kappa));
        EXPECT_NEAR(a(0), c.omega, 1e-12);
        EXPECT_NEAR(a(1), c.phi, 1e-12);
        EXPECT_NEAR(a(2), c.kappa, 1e-12);
    }
}

TEST(FramePose, AngleOfEqualAndSignFlippedOrientationsIsZero)
{
    const Vector4 q = FramePose::quaternion(pose(0, 0, 0, 0.3, -0.2, 1.0));
    EXPECT_EQ(FramePose::angleBetween(q, q), 0.0); // 2d^2-1 may round above 1
    EXPECT_EQ(FramePose::angleBetween(q, -q), 0.0);
    const Vector4 r = FramePose::quaternion(pose(0, 0, 0, 0.3, -0.2, 1.25));
    EXPECT_NEAR(FramePose::angleBetween(q, r), 0.25, 1e-12);
    EXPECT_NEAR(FramePose::angleBetween(q, -r), 0.25, 1e-12);
    // Quaternions of unit length that round 2d^2-1 just above 1.
    const Vector4 s = Vector4(1, 1e-9, 0, 0).normalized();
    EXPECT_FALSE(std::isnan(FramePose::angleBetween(s, s)));
}

TEST(FramePose, QuaternionIsNormalisedOrRefused)
{
    Matrix4 out = Matrix4::Constant(7.0);
    ASSERT_TRUE(FramePose::rotationFromQuaternion(Vector4(2, 0, 0, 0), out));
    EXPECT_TRUE(out.isIdentity(1e-15));

    ASSERT_TRUE(FramePose::rotationFromQuaternion(Vector4(1, 1, 0, 0), out)); // length sqrt 2
    const Eigen::Matrix3d r = out.topLeftCorner<3, 3>();
    EXPECT_TRUE((r * r.transpose()).isIdentity(1e-14));
    EXPECT_NEAR(r.determinant(), 1.0, 1e-14);

    const Matrix4 before = Matrix4::Constant(7.0);
    for (const Vector4& bad : {Vector4(0, 0, 0, 0), Vector4(NAN, 0, 0, 0), Vector4(INFINITY, 0, 0, 0),
                               Vector4(1e-14, 0, 0, 0)}) {
        Matrix4 kept = before;
        EXPECT_FALSE(FramePose::rotationFromQuaternion(bad, kept));
        EXPECT_EQ(kept, before);
    }
}

TEST(FramePose, WithRotationKeepsCentre)
{
    const Matrix4 m = pose(1, -2, 0.5, 0.4, 0.1, -0.3);
    const Vector3 c = FramePose::position(m);
    const Matrix4 n = FramePose::withRotation(FramePose::rotationFromAngles(-1.0, 0.2, 2.0), c);
    EXPECT_TRUE(FramePose::position(n).isApprox(c, 1e-14));
    const Matrix4 rot = FramePose::rotation(n);
    EXPECT_EQ(rot.col(3), Eigen::Vector4d(0, 0, 0, 1));
    EXPECT_EQ(rot.row(3), Eigen::RowVector4d(0, 0, 0, 1));
}

// Every formula against Eigen's own geometry module over many random poses.
TEST(FramePose, CrossCheckedAgainstEigen)
{
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> angle(-M_PI, M_PI), halfAngle(-M_PI / 2 + 1e-3, M_PI / 2 - 1e-3),
        coord(-100.0, 100.0);
    for (int i = 0; i < 100000; ++i) {
        const double omega = angle(rng), phi = halfAngle(rng), kappa = angle(rng);
        const Vector3 c(coord(rng), coord(rng), coord(rng));
        const Matrix4 m = pose(c.x(), c.y(), c.z(), omega, phi, kappa);

        const Eigen::Matrix3d camToWorld = (Eigen::AngleAxisd(kappa, Eigen::Vector3d::UnitZ())
                                            * Eigen::AngleAxisd(phi, Eigen::Vector3d::UnitY())
                                            * Eigen::AngleAxisd(omega, Eigen::Vector3d::UnitX()))
                                               .toRotationMatrix();
        const Eigen::Matrix3d r = m.topLeftCorner<3, 3>();
        ASSERT_TRUE(r.isApprox(camToWorld.transpose(), 1e-12)) << i;

        const Vector3 t = m.block<3, 1>(0, 3);
        ASSERT_LT((t + r * c).norm(), 1e-12 * 100) << i;
        ASSERT_LT((FramePose::position(m) - c).norm(), 1e-12 * 100) << i;

        const Vector3 euler = camToWorld.eulerAngles(2, 1, 0); // (kappa, phi, omega) up to an equivalent triple
        const Eigen::Matrix3d fromEuler = (Eigen::AngleAxisd(euler(0), Eigen::Vector3d::UnitZ())
                                           * Eigen::AngleAxisd(euler(1), Eigen::Vector3d::UnitY())
                                           * Eigen::AngleAxisd(euler(2), Eigen::Vector3d::UnitX()))
                                              .toRotationMatrix();
        const Vector3 a = FramePose::angles(m);
        const Eigen::Matrix3d fromAngles = (Eigen::AngleAxisd(a(2), Eigen::Vector3d::UnitZ())
                                            * Eigen::AngleAxisd(a(1), Eigen::Vector3d::UnitY())
                                            * Eigen::AngleAxisd(a(0), Eigen::Vector3d::UnitX()))
                                               .toRotationMatrix();
        ASSERT_TRUE(fromAngles.isApprox(fromEuler, 1e-12)) << i;
        ASSERT_NEAR(a(0), omega, 1e-12) << i;
        ASSERT_NEAR(a(1), phi, 1e-12) << i;
        ASSERT_NEAR(a(2), kappa, 1e-12) << i;

        const Vector4 q = FramePose::quaternion(m);
        const Eigen::Quaterniond eq(camToWorld);
        const double sign = (q(0) * eq.w() + q.tail<3>().dot(eq.vec())) < 0 ? -1.0 : 1.0;
        ASSERT_LT((q - sign * Vector4(eq.w(), eq.x(), eq.y(), eq.z())).norm(), 1e-12) << i;

        Matrix4 back;
        ASSERT_TRUE(FramePose::rotationFromQuaternion(q, back));
        ASSERT_TRUE((back.topLeftCorner<3, 3>().isApprox(r, 1e-12))) << i;

        const Eigen::Quaterniond other(Eigen::AngleAxisd(angle(rng), Vector3::Random().normalized()));
        const Vector4 q2(other.w(), other.x(), other.y(), other.z());
        ASSERT_NEAR(FramePose::angleBetween(q, q2), eq.angularDistance(other), 1e-7) << i;
    }
}

TEST(FramePose, EqualComparesEveryPart)
{
    const Matrix4 a = pose(1, 2, 3, 0.1, 0.2, 0.3);
    EXPECT_TRUE(FramePose::equal(a, a, 1e-12));
    const double eps = 1e-6;
    EXPECT_FALSE(FramePose::equal(pose(0, 2, 3, 0, 0, 0), pose(eps, 2, 3, 0, 0, 0), eps)) << "position differs by eps";
    EXPECT_TRUE(FramePose::equal(a, pose(1 + eps / 2, 2, 3, 0.1, 0.2, 0.3), eps));
    EXPECT_FALSE(FramePose::equal(a, pose(1, 2, 3, 0.1, 0.2, 0.3 + 2 * eps), eps)) << "rotation differs";
}
