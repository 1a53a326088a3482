// Frustum tests: the quadratic program on problems with known answers, the
// intersection against an exact test (vertex enumeration of the twelve
// planes) on random pose pairs, and the edge cases of both tests.
#include "src/Tracking/Frustum.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <Eigen/LU>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

using Tamv6m2p4i30t0::Frustum;
using Mat4 = Frustum::Mat4;

namespace {

// Serves two roles: the starting value below any margin in vertexMargin, and the mark for "no
// feasible point" in the quadratic program cases.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTanX = 0.61; // 640 / 2 / 525
constexpr double kTanY = 0.46;

// The bottom row stays that of the identity, so the result is a rigid transform as long as R is a
// rotation.
Mat4 pose(const Eigen::Matrix3d& R, const Eigen::Vector3d& t)
{
    Mat4 m = Mat4::identity();
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m(r, c) = R(r, c);
        m(r, 3) = t(r);
    }
    return m;
}

Mat4 turnedAboutY(double angle, const Eigen::Vector3d& t = Eigen::Vector3d::Zero())
{
    return pose(Eigen::AngleAxisd(angle, Eigen::Vector3d::UnitY()).toRotationMatrix(), t);
}

// The largest smallest slack over the vertices of the twelve planes (each
// row scaled to a unit normal, in metres): 0 (up to rounding) when the two
// frusta share a point, as the common region, when not empty, is a bounded
// polytope whose corners are such vertices; negative otherwise.
double vertexMargin(const Mat4& a, double nearA, double farA, const Mat4& b, double nearB, double farB)
{
    // Each row (n, d) describes the half space n · x + d >= 0, rows 0 to 5 from A and 6 to 11 from
    // B, so a point lies in both frusta when no row gives a negative value.
    Eigen::Matrix<double, 12, 4> rows;
    rows.topRows<6>() = Frustum::planes(a, nearA, farA, kTanX, kTanY, 1.0);
    rows.bottomRows<6>() = Frustum::planes(b, nearB, farB, kTanX, kTanY, 1.0);
    // Dividing the offset along with the normal leaves the plane where it is and turns n · x + d
    // into a signed distance. It also makes the determinant limit below independent of the rows'
    // original scale.
    for (int i = 0; i < 12; ++i) rows.row(i) /= rows.row(i).head<3>().norm();
    double best = -kInf;
    for (int i = 0; i < 12; ++i)
        for (int j = i + 1; j < 12; ++j)
            for (int k = j + 1; k < 12; ++k) {
                Eigen::Matrix3d M;
                M << rows.row(i).head<3>(), rows.row(j).head<3>(), rows.row(k).head<3>();
                // Triples with parallel planes, such as one frustum's near and far plane, or with
                // planes sharing a direction have no single common point.
                if (std::fabs(M.determinant()) < 1e-12) continue;
                // The corner satisfies n · x = -d for its three planes, hence the negated offsets.
                const Eigen::Vector3d x = M.partialPivLu().solve(-Eigen::Vector3d(rows(i, 3), rows(j, 3), rows(k, 3)));
                // The three planes through x contribute slacks of about 0, so the minimum cannot
                // rise above 0 except by rounding. A corner outside some other plane gives minus
                // its distance from that plane.
                best = std::max(best, (rows.leftCols<3>() * x + rows.col(3)).minCoeff());
            }
    return best;
}

} // namespace

TEST(FrustumQuadProg, KnownSolutions)
{
    using Eigen::MatrixXd;
    using Eigen::VectorXd;
    // Minimises 0.5 x'Gx + g0'x subject to CE'x + ce0 = 0 and CI'x + ci0 >= 0, with one constraint
    // per column; zero columns mean no constraint. In the two-variable case x = (1, 2) gives 0.5 *
    // 12 + 6 = 12, with x0 + x1 = 3 held and the third inequality slack by 1.
    struct Case {
        const char* what;
        MatrixXd G;
        VectorXd g0;
        MatrixXd CE;
        VectorXd ce0;
        MatrixXd CI;
        VectorXd ci0;
        double f;
        VectorXd x;
    };
    const MatrixXd I3 = Eigen::Matrix3d::Identity();
    const VectorXd ones = Eigen::Vector3d::Ones();
    MatrixXd G2(2, 2);
    G2 << 4, -2, -2, 4;
    MatrixXd CE2(2, 1);
    CE2 << 1, 1;
    MatrixXd CI2(2, 3);
    CI2 << 1, 0, 1, 0, 1, 1;
    MatrixXd twoSided(3, 2);
    // The columns read x0 - 1 >= 0 and -x0 >= 0 with the offsets (-1, 0), which no x can meet.
    twoSided << 1, -1, 0, 0, 0, 0;
    const Case cases[] = {
        {"unconstrained minimum", I3, ones, MatrixXd(3, 0), VectorXd(0), MatrixXd(3, 0), VectorXd(0), -1.5,
         -ones},
        {"inactive inequality", I3, ones, MatrixXd(3, 0), VectorXd(0), Eigen::Vector3d(1, 0, 0),
         Eigen::VectorXd::Constant(1, 2.0), -1.5, -ones},
        {"active inequality x0 >= 0", I3, ones, MatrixXd(3, 0), VectorXd(0), Eigen::Vector3d(1, 0, 0),
         Eigen::VectorXd::Zero(1), -1.0, Eigen::Vector3d(0, -1, -1)},
        {"equality sum = 3", I3, ones, Eigen::Vector3d(1, 1, 1), Eigen::VectorXd::Constant(1, -3.0), MatrixXd(3, 0),
         VectorXd(0), 4.5, ones},
        {"equality and three inequalities", G2, Eigen::Vector2d(6, 0), CE2, Eigen::VectorXd::Constant(1, -3.0), CI2,
         Eigen::Vector3d(0, 0, -2), 12.0, Eigen::Vector2d(1, 2)},
        {"x0 >= 1 and x0 <= 0", I3, ones, MatrixXd(3, 0), VectorXd(0), twoSided, Eigen::Vector2d(-1, 0), kInf,
         VectorXd()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VectorXd x = VectorXd::Zero(c.G.rows());
        const double f = Frustum::solveQuadProg(c.G, c.g0, c.CE, c.ce0, c.CI, c.ci0, x);
        // Infinity needs an exact comparison, because EXPECT_NEAR would form inf - inf, which is
        // NaN. This case also has no minimiser, so its empty c.x must not reach the subtraction
        // below.
        if (c.f == kInf) {
            EXPECT_EQ(f, kInf);
            continue;
        }
        EXPECT_NEAR(f, c.f, 1e-12);
        EXPECT_LT((x - c.x).norm(), 1e-12);
    }
}

TEST(FrustumQuadProg, RefusesInputThatDoesNotFit)
{
    // Recognisable values that show at the end whether any of the refused calls wrote to x.
    Eigen::VectorXd x = Eigen::Vector3d(7, 7, 7);
    const Eigen::MatrixXd none(3, 0);
    const Eigen::VectorXd empty(0);
    Eigen::Matrix3d indefinite = Eigen::Matrix3d::Identity();
    // With this entry the cost contains -0.5 x2², which falls without bound, so there is no
    // minimum to return.
    indefinite(2, 2) = -1.0;
    EXPECT_TRUE(std::isnan(Frustum::solveQuadProg(indefinite, Eigen::Vector3d::Ones(), none, empty, none, empty, x)));
    EXPECT_TRUE(std::isnan(
        Frustum::solveQuadProg(Eigen::Matrix3d::Identity(), Eigen::Vector2d::Ones(), none, empty, none, empty, x)));
    // CI has two columns but ci0 has three entries.
    EXPECT_TRUE(std::isnan(Frustum::solveQuadProg(Eigen::Matrix3d::Identity(), Eigen::Vector3d::Ones(), none, empty,
                                                  Eigen::MatrixXd::Identity(3, 2), Eigen::VectorXd::Zero(3), x)));
    EXPECT_EQ(x, Eigen::Vector3d(7, 7, 7));
}

// 10^4 random pairs, a quarter of them with the loop closing's limits
// (near and far reduced by 1, the near plane behind the apex).
TEST(FrustumIntersect, AgreesWithVertexEnumerationOnRandomPairs)
{
    // The fixed seed repeats the generator's sequence, but the standard leaves the distributions'
    // algorithms open, so the printed counts may differ between standard libraries.
    std::mt19937 rng(20261227);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> place(-1.5, 1.5);
    struct Limits {
        double nearA, farA, nearB, farB;
    };
    const Limits limits[] = {{0.4, 3.0, 0.4, 3.0}, {0.3, 1.2, 0.5, 2.5}, {-0.6, 2.0, -0.6, 2.0}, {0.9, 1.1, 0.2, 4.0}};
    int intersecting = 0, disagreeing = 0, borderline = 0;
    constexpr int kPairs = 10000;
    for (int n = 0; n < kPairs; ++n) {
        const auto randomPose = [&] {
            // Four independent normal values, once normalised, give a uniformly distributed
            // rotation.
            const Eigen::Quaterniond q(normal(rng), normal(rng), normal(rng), normal(rng));
            return pose(q.normalized().toRotationMatrix(), {place(rng), place(rng), place(rng)});
        };
        const Mat4 a = randomPose();
        const Mat4 b = randomPose();
        const Limits& l = limits[n % 4];
        const double margin = vertexMargin(a, l.nearA, l.farA, b, l.nearB, l.farB);
        // Frusta that miss each other by less than a micrometre are left out.
        if (margin < -1e-9 && margin > -1e-6) {
            ++borderline;
            continue;
        }
        // Only margins of at least -1e-9 or at most -1e-6 get here, so rounding in the
        // enumeration, say -1e-12 for a shared corner, still counts as intersecting.
        const bool exact = margin >= -1e-9;
        intersecting += exact;
        if (Frustum::intersect(a, l.nearA, l.farA, b, l.nearB, l.farB, kTanX, kTanY, 1.0) != exact) ++disagreeing;
    }
    std::printf("frustum pairs: %d intersecting, %d apart, %d left out as touching, %d disagreeing\n", intersecting,
                kPairs - intersecting - borderline, borderline, disagreeing);
    EXPECT_EQ(disagreeing, 0);
    // Caps the pairs left out, so that the exclusion cannot hide real disagreements in bulk.
    EXPECT_LT(borderline, 10);
    // Both answers are well represented.
    EXPECT_GT(intersecting, kPairs / 5);
    // Together with the lower bound this keeps the count between 2000 and 8000, so a test that
    // gave one constant answer would disagree on thousands of pairs.
    EXPECT_LT(intersecting, kPairs * 4 / 5);
}

TEST(FrustumIntersect, EdgeCases)
{
    const Mat4 here = Mat4::identity();
    // Looking at each other along z from 10 apart (B turned half round).
    const double pi = std::acos(-1.0);
    // The cameras look along their own negative z. With far limit 3, A reaches z = -3 and B only z
    // = -7; with 6 they reach -6 and -4 and overlap between them.
    const Mat4 facing = turnedAboutY(pi, {0, 0, -10});
    // Behind A's apex, looking away from it.
    const Mat4 behind = turnedAboutY(pi, {0, 0, 0.5});
    struct Case {
        const char* what;
        Mat4 b;
        double nearA, farA, nearB, farB, tanX, tanY;
        bool expected;
    };
    // A negative near limit does not open a region behind the apex, since the side planes meet
    // there. For the camera behind, the depth ranges alone overlap from z = -0.1 to 0.6, yet A's
    // region ends at z = 0 and B's starts at 0.5.
    const Case cases[] = {
        {"identical poses", here, 0.4, 3.0, 0.4, 3.0, kTanX, kTanY, true},
        {"facing, beyond both far limits", facing, 0.4, 3.0, 0.4, 3.0, kTanX, kTanY, false},
        {"facing, far limits reach past the middle", facing, 0.4, 6.0, 0.4, 6.0, kTanX, kTanY, true},
        {"near above far", here, 3.0, 0.4, 0.4, 3.0, kTanX, kTanY, false},
        {"near above far on B", here, 0.4, 3.0, 3.1, 3.0, kTanX, kTanY, false},
        {"near equal to far", here, 1.0, 1.0, 0.4, 3.0, kTanX, kTanY, true},
        {"tanX below epsilon", here, 0.4, 3.0, 0.4, 3.0, DBL_EPSILON / 2, kTanY, false},
        {"tanY below epsilon", here, 0.4, 3.0, 0.4, 3.0, kTanX, DBL_EPSILON / 2, false},
        {"negative near, other camera behind the apex", behind, -0.6, 2.0, -0.6, 2.0, kTanX, kTanY, false},
        {"negative near, same camera", here, -0.6, 2.0, -0.6, 2.0, kTanX, kTanY, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Frustum::intersect(here, c.nearA, c.farA, c.b, c.nearB, c.farB, c.tanX, c.tanY, 1.0), c.expected);
    }
    // The one-limit overload uses the limits for both.
    EXPECT_FALSE(Frustum::intersect(here, facing, 0.4, 3.0, kTanX, kTanY, 1.0));
    EXPECT_TRUE(Frustum::intersect(here, facing, 0.4, 6.0, kTanX, kTanY, 1.0));
}

TEST(FrustumViewDirection, StrictAngleAndShortDirections)
{
    const Mat4 a = Mat4::identity();
    const Mat4 b = turnedAboutY(0.5);
    EXPECT_NEAR(Frustum::viewAngle(a, b), 0.5, 1e-12);
    // The limit is the computed angle itself, as 0.5 could differ from it by rounding and would
    // not test equality. nextafter then gives the smallest larger limit, which must pass.
    const double angle = Frustum::viewAngle(a, b);
    EXPECT_FALSE(Frustum::sameViewDirection(a, b, angle)) << "an angle equal to the limit is not below it";
    EXPECT_TRUE(Frustum::sameViewDirection(a, b, std::nextafter(angle, 1.0)));
    EXPECT_FALSE(Frustum::sameViewDirection(a, turnedAboutY(2.0), 1.0));

    Mat4 flat = Mat4::identity();
    // Elements are stored column by column, so 8 to 10 hold the view axis. Without a direction the
    // angle is defined as 0 instead of NaN, even against a camera turned by 3 radians; it passes
    // any positive limit, but not 0, as the comparison is strict.
    flat[8] = flat[9] = flat[10] = 0.0; // third column of the rotation zero
    EXPECT_EQ(Frustum::viewAngle(flat, turnedAboutY(3.0)), 0.0);
    EXPECT_TRUE(Frustum::sameViewDirection(flat, turnedAboutY(3.0), 1e-9));
    EXPECT_FALSE(Frustum::sameViewDirection(flat, turnedAboutY(3.0), 0.0));
}
