// Properties of the camera-model functions that hold on every input: what
// must come out bit for bit (negated and power-of-two scaled quaternions,
// unread inputs, the constant entry), how the Jacobians are built from one
// another (the chain rule through the camera point), which inputs reach which
// entries, the two extended models against each other, the boundary of the
// increments, the debug assertions and the parameter array's offsets.
#include "tests/src/ProjectionDerivatives/ModelHarness.h"

#include "src/ProjectionDerivatives/ParameterLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace kyrtest::projection;
namespace pd = Kyr::ProjectionDerivatives;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kSamples = 200;

bool sameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

void expectSameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(sameBits(a[i], b[i])) << "entry " << i << ": " << a[i] << " vs " << b[i];
}

double largest(const std::vector<double>& v)
{
    double m = 0.0;
    for (double x : v) m = std::max(m, std::abs(x));
    return m;
}

std::vector<Inputs> randomSet(int seed, bool extendedView)
{
    std::mt19937_64 rng(static_cast<std::uint64_t>(seed));
    std::vector<Inputs> set;
    for (int s = 0; s < kSamples; ++s) set.push_back(randomInputs(rng, extendedView));
    return set;
}

// The pieces of a pose from the frame point transform and its Jacobian:
// R(v, q) is the Jacobian's P block, the increment derivatives of R(v, q) Y
// its v block (evaluated at the target Y).
struct PoseParts {
    std::vector<double> J; // 3x9 at Y
    double R(int r, int c) const { return J[18 + 3 * c + r]; }
    double D(int i, int r) const { return J[3 * i + r]; }
};

PoseParts poseParts(const std::array<double, 3>& v, const std::array<double, 4>& q, const double* Y)
{
    PoseParts p;
    p.J.resize(27);
    const double none[3] = {0, 0, 0};
    pd::pointInCameraJacobian(v.data(), q.data(), none, Y, p.J.data());
    return p;
}

std::array<double, 3> transform(const std::array<double, 3>& v, const std::array<double, 4>& q,
                                const std::array<double, 3>& t, const double* P)
{
    std::array<double, 3> X;
    pd::pointInCamera(v.data(), q.data(), t.data(), P, X.data());
    return X;
}

} // namespace

TEST(ExtendedCameraModelInvariants, NegatedReferenceQuaternionsChangeNoBit)
{
    for (const Inputs& in : randomSet(1, true)) {
        for (Fn fn : {Fn::PointInCamera, Fn::ImagePoint, Fn::PointInCameraExt, Fn::ImagePointExt,
                      Fn::PointInCameraJacobian, Fn::ImagePointJacobian, Fn::PointInCameraExtJacobian,
                      Fn::ImagePointExtJacobian}) {
            SCOPED_TRACE(name(fn));
            const std::vector<double> base = evaluate(fn, in);
            for (int which = 1; which <= 3; ++which) {
                Inputs neg = in;
                if (which & 1)
                    for (double& x : neg.qe) x = -x;
                if (which & 2)
                    for (double& x : neg.qf) x = -x;
                expectSameBits(evaluate(fn, neg), base);
            }
        }
    }
}

TEST(ExtendedCameraModelInvariants, UnreadInputsAndTheConstantEntry)
{
    for (const Inputs& in : randomSet(2, true)) {
        // The image Jacobians never read the principal point.
        Inputs noPrincipal = in;
        noPrincipal.K[pd::kPrincipalX] = kNaN;
        noPrincipal.K[pd::kPrincipalY] = kInf;
        expectSameBits(evaluate(Fn::ImagePointJacobian, noPrincipal), evaluate(Fn::ImagePointJacobian, in));
        expectSameBits(evaluate(Fn::ImagePointExtJacobian, noPrincipal), evaluate(Fn::ImagePointExtJacobian, in));
        // The 3-D Jacobians never read the translations.
        Inputs noTranslation = in;
        noTranslation.te = {kNaN, kNaN, kNaN};
        noTranslation.tf = {kNaN, kInf, -kInf};
        expectSameBits(evaluate(Fn::PointInCameraJacobian, noTranslation), evaluate(Fn::PointInCameraJacobian, in));
        expectSameBits(evaluate(Fn::PointInCameraExtJacobian, noTranslation),
                       evaluate(Fn::PointInCameraExtJacobian, in));
        // A target at the origin: the frame increment turns nothing.
        Inputs origin = in;
        origin.P = {0, 0, 0};
        const std::vector<double> J = evaluate(Fn::ImagePointExtJacobian, origin);
        for (int k = 12; k < 18; ++k) EXPECT_EQ(J[k], 0.0) << "entry " << k;
    }
    // Element 7 is +0.0 whatever the inputs hold, all NaN included.
    Inputs allNaN;
    allNaN.K.fill(kNaN);
    for (auto* a : {&allNaN.ve, &allNaN.te, &allNaN.vf, &allNaN.tf, &allNaN.P}) a->fill(kNaN);
    for (auto* a : {&allNaN.qe, &allNaN.qf}) a->fill(kNaN);
    for (Fn fn : {Fn::ImagePointJacobian, Fn::ImagePointExtJacobian}) {
        const std::vector<double> J = evaluate(fn, allNaN);
        EXPECT_TRUE(sameBits(J[7], 0.0)) << name(fn);
        for (std::size_t k = 0; k < J.size(); ++k) {
            if (k != 7) {
                EXPECT_TRUE(std::isnan(J[k])) << name(fn) << " entry " << k;
            }
        }
    }
    // So are the identity columns of the 3-D Jacobians.
    for (Fn fn : {Fn::PointInCameraJacobian, Fn::PointInCameraExtJacobian}) {
        const std::vector<double> J = evaluate(fn, allNaN);
        for (int block : fn == Fn::PointInCameraJacobian ? std::vector<int>{1} : std::vector<int>{1, 3})
            for (int k = 0; k < 9; ++k) EXPECT_TRUE(sameBits(J[9 * block + k], k % 4 == 0 ? 1.0 : 0.0)) << name(fn);
    }
}

// Lengths of the reference quaternions and the size of the scene, by powers
// of two (and -1 for the point behind the camera): exact scalings of the
// extended image Jacobian.
TEST(ExtendedCameraModelInvariants, PowerOfTwoScalingsAreExact)
{
    const auto scaled = [](const std::vector<double>& J, const std::vector<int>& entries, double by) {
        std::vector<double> out = J;
        for (int k : entries) out[k] = J[k] / by;
        return out;
    };
    std::vector<int> te, teTf, teTfP;
    for (int k = 6; k < 12; ++k) te.push_back(k);
    teTf = te;
    for (int k = 18; k < 24; ++k) teTf.push_back(k);
    teTfP = teTf;
    for (int k = 24; k < 30; ++k) teTfP.push_back(k);
    for (const Inputs& in : randomSet(3, true)) {
        const std::vector<double> J = evaluate(Fn::ImagePointExtJacobian, in);
        for (double lambda : {2.0, 0.5, -4.0}) {
            Inputs e = in;
            for (double& x : e.qe) x *= lambda;
            for (double& x : e.te) x *= lambda * lambda;
            expectSameBits(evaluate(Fn::ImagePointExtJacobian, e), scaled(J, te, lambda * lambda));
            Inputs f = in;
            for (double& x : f.qf) x *= lambda;
            for (double& x : f.te) x *= lambda * lambda;
            for (double& x : f.tf) x *= lambda * lambda;
            expectSameBits(evaluate(Fn::ImagePointExtJacobian, f), scaled(J, teTf, lambda * lambda));
        }
        for (double c : {-1.0, 2.0, -0.25}) {
            Inputs s = in;
            for (auto* a : {&s.P, &s.te, &s.tf})
                for (double& x : *a) x *= c;
            std::vector<double> want = scaled(J, teTfP, c);
            want[7] = 0.0;
            expectSameBits(evaluate(Fn::ImagePointExtJacobian, s), want);
        }
    }
}

TEST(ExtendedCameraModelInvariants, IntrinsicsScaleTheRows)
{
    for (const Inputs& in : randomSet(4, true)) {
        for (Fn fn : {Fn::ImagePointJacobian, Fn::ImagePointExtJacobian}) {
            SCOPED_TRACE(name(fn));
            const std::vector<double> J = evaluate(fn, in);
            const std::size_t n = J.size();
            Inputs noFocal = in;
            noFocal.K[pd::kFocal] = 0.0;
            noFocal.K[pd::kSkew] = 0.0;
            for (double x : evaluate(fn, noFocal)) EXPECT_EQ(x, 0.0);
            noFocal.K[pd::kSkew] = in.K[pd::kSkew];
            const std::vector<double> uOnly = evaluate(fn, noFocal);
            for (std::size_t k = 1; k < n; k += 2) EXPECT_EQ(uOnly[k], 0.0);
            Inputs twice = in;
            twice.K[pd::kFocal] *= 2.0;
            twice.K[pd::kSkew] *= 2.0;
            const std::vector<double> doubled = evaluate(fn, twice);
            for (std::size_t k = 0; k < n; ++k) EXPECT_TRUE(sameBits(doubled[k], 2.0 * J[k])) << k;
            Inputs aspect = in;
            aspect.K[pd::kAspect] *= 2.0;
            const std::vector<double> stretched = evaluate(fn, aspect);
            for (std::size_t k = 0; k < n; ++k) EXPECT_TRUE(sameBits(stretched[k], k % 2 ? 2.0 * J[k] : J[k])) << k;
            // Both rows of (Yc/Zc): the u row with f = 0, s = 1 and the v row with f = a = 1.
            Inputs u = in, v = in;
            u.K[pd::kFocal] = 0.0;
            u.K[pd::kSkew] = 1.0;
            v.K[pd::kFocal] = 1.0;
            v.K[pd::kAspect] = 1.0;
            const std::vector<double> Ju = evaluate(fn, u), Jv = evaluate(fn, v);
            for (std::size_t k = 0; k < n; k += 2) EXPECT_DOUBLE_EQ(Ju[k], Jv[k + 1]) << k;
        }
    }
}

// The chain rule through the camera point: each Jacobian from the frame
// point transform's (which gives R(v, q) and the increment derivatives).
TEST(ExtendedCameraModelInvariants, JacobiansComposeThroughTheCameraPoint)
{
    for (const Inputs& in : randomSet(5, true)) {
        const std::array<double, 3> Xf = transform(in.vf, in.qf, in.tf, in.P.data());
        const PoseParts frame = poseParts(in.vf, in.qf, in.P.data()); // Rf, D(vf, qf, P)
        const PoseParts camera = poseParts(in.ve, in.qe, Xf.data());  // Re, D(ve, qe, Xf)

        // The extended image Jacobian: te columns G, tf columns G Re, P
        // columns G Re Rf, vf columns G Re D(vf), ve columns G D(ve).
        const std::vector<double> J = evaluate(Fn::ImagePointExtJacobian, in);
        const double scale = largest(J);
        const auto G = [&](int r, int c) { return J[6 + 2 * c + r]; };
        const auto GRe = [&](int r, int c) { return J[18 + 2 * c + r]; };
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c) {
                double tf = 0.0, P = 0.0, vf = 0.0, ve = 0.0;
                for (int k = 0; k < 3; ++k) {
                    tf += G(r, k) * camera.R(k, c);
                    P += GRe(r, k) * frame.R(k, c);
                    vf += GRe(r, k) * frame.D(c, k);
                    ve += G(r, k) * camera.D(c, k);
                }
                EXPECT_NEAR(J[18 + 2 * c + r], tf, 1e-12 * scale);
                EXPECT_NEAR(J[24 + 2 * c + r], P, 1e-12 * scale);
                EXPECT_NEAR(J[12 + 2 * c + r], vf, 1e-12 * scale);
                EXPECT_NEAR(J[2 * c + r], ve, 1e-12 * scale);
            }

        // The extended 3-D Jacobian: ve columns Rf D(ve, qe, P), vf columns
        // D(vf, qf, Re P), P columns Rf Re.
        const std::vector<double> J3e = evaluate(Fn::PointInCameraExtJacobian, in);
        const PoseParts cameraAtP = poseParts(in.ve, in.qe, in.P.data());
        const std::array<double, 3> ReP = transform(in.ve, in.qe, {0, 0, 0}, in.P.data());
        const PoseParts frameAtReP = poseParts(in.vf, in.qf, ReP.data());
        const double scale3 = largest(J3e);
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r) {
                double ve = 0.0, P = 0.0;
                for (int k = 0; k < 3; ++k) {
                    ve += frame.R(r, k) * cameraAtP.D(c, k);
                    P += frame.R(r, k) * cameraAtP.R(k, c);
                }
                EXPECT_NEAR(J3e[3 * c + r], ve, 1e-12 * scale3);
                EXPECT_NEAR(J3e[18 + 3 * c + r], frameAtReP.D(c, r), 1e-12 * scale3);
                EXPECT_NEAR(J3e[36 + 3 * c + r], P, 1e-12 * scale3);
            }
    }
    // The single-pose image Jacobian: G (its t columns) times the 3x9 of
    // the frame point transform.
    for (const Inputs& in : randomSet(12, false)) {
        const std::vector<double> Ji = evaluate(Fn::ImagePointJacobian, in);
        const std::vector<double> J3 = evaluate(Fn::PointInCameraJacobian, in);
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 9; ++c) {
                double want = 0.0;
                for (int k = 0; k < 3; ++k) want += Ji[6 + 2 * k + r] * J3[3 * c + k];
                EXPECT_NEAR(Ji[2 * c + r], want, 1e-12 * largest(Ji));
            }
    }
}

// Directions that leave the image point where it is: along the line of
// sight, and an increment about the axis through the turned point.
TEST(ExtendedCameraModelInvariants, NullDirectionsOfTheImageJacobian)
{
    for (Inputs in : randomSet(6, true)) {
        const std::array<double, 3> Xf = transform(in.vf, in.qf, in.tf, in.P.data());
        const std::array<double, 3> Xc = transform(in.ve, in.qe, in.te, Xf.data());
        const std::vector<double> J = evaluate(Fn::ImagePointExtJacobian, in);
        const double scale = largest(J) * (std::abs(Xc[0]) + std::abs(Xc[1]) + std::abs(Xc[2]));
        EXPECT_NEAR(Xc[0] * J[6] + Xc[1] * J[8] + Xc[2] * J[10], 0.0, 1e-13 * scale);
        EXPECT_NEAR(Xc[0] * J[7] + Xc[1] * J[9] + Xc[2] * J[11], 0.0, 1e-13 * scale);

        in.ve = {0, 0, 0};
        in.vf = {0, 0, 0};
        const std::array<double, 3> XfAtRest = transform(in.vf, in.qf, in.tf, in.P.data());
        const std::array<double, 3> ReXf = transform(in.ve, in.qe, {0, 0, 0}, XfAtRest.data());
        const std::array<double, 3> QfP = transform(in.vf, in.qf, {0, 0, 0}, in.P.data());
        const std::vector<double> J0 = evaluate(Fn::ImagePointExtJacobian, in);
        const double scale0 = largest(J0) * 3.0;
        for (int r = 0; r < 2; ++r) {
            EXPECT_NEAR(ReXf[0] * J0[r] + ReXf[1] * J0[2 + r] + ReXf[2] * J0[4 + r], 0.0,
                        1e-13 * scale0 * std::max({std::abs(ReXf[0]), std::abs(ReXf[1]), std::abs(ReXf[2])}));
            EXPECT_NEAR(QfP[0] * J0[12 + r] + QfP[1] * J0[14 + r] + QfP[2] * J0[16 + r], 0.0,
                        1e-13 * scale0 * std::max({std::abs(QfP[0]), std::abs(QfP[1]), std::abs(QfP[2])}));
        }
    }
}

// Which inputs reach which entries of the extended image Jacobian: a
// non-finite value in one input changes exactly the entries listed and
// leaves the others bit for bit.
TEST(ExtendedCameraModelInvariants, InputsReachTheirEntriesOnly)
{
    struct Reach {
        const char* what;
        std::function<void(Inputs&)> change;
        std::function<bool(int)> reached;
        std::function<bool(double)> reachedValue;
    };
    const auto isNaN = [](double x) { return std::isnan(x); };
    const auto nonFinite = [](double x) { return !std::isfinite(x); };
    const auto uEntry = [](int k) { return k % 2 == 0; };
    const auto allBut7 = [](int k) { return k != 7; };
    const std::vector<Reach> table = {
        {"NaN te_x", [](Inputs& in) { in.te[0] = kNaN; }, [&](int k) { return uEntry(k) && k != 6 && k != 8; }, isNaN},
        {"NaN aspect", [](Inputs& in) { in.K[pd::kAspect] = kNaN; }, [&](int k) { return !uEntry(k) && k != 7; }, isNaN},
        {"NaN skew", [](Inputs& in) { in.K[pd::kSkew] = kNaN; }, [&](int k) { return uEntry(k) && k != 6; }, isNaN},
        {"NaN focal length", [](Inputs& in) { in.K[pd::kFocal] = kNaN; }, [](int k) { return k != 7 && k != 8; },
         isNaN},
        {"infinite te_y", [](Inputs& in) { in.te[1] = kInf; }, [](int k) { return k < 6 || k > 9; }, nonFinite},
        {"NaN P_y", [](Inputs& in) { in.P[1] = kNaN; }, allBut7, isNaN},
        {"infinite P_x", [](Inputs& in) { in.P[0] = kInf; }, allBut7, isNaN},
        {"infinite tf_z", [](Inputs& in) { in.tf[2] = -kInf; }, allBut7, isNaN},
        {"infinite qe_w", [](Inputs& in) { in.qe[0] = kInf; }, allBut7, isNaN},
        {"infinite qf_y", [](Inputs& in) { in.qf[2] = kInf; }, allBut7, isNaN},
        {"NaN vf_z", [](Inputs& in) { in.vf[2] = kNaN; }, allBut7, isNaN},
    };
    for (const Inputs& in : randomSet(7, true)) {
        const std::vector<double> J = evaluate(Fn::ImagePointExtJacobian, in);
        for (const Reach& r : table) {
            SCOPED_TRACE(r.what);
            Inputs changed = in;
            r.change(changed);
            const std::vector<double> Jc = evaluate(Fn::ImagePointExtJacobian, changed);
            for (int k = 0; k < 30; ++k) {
                if (r.reached(k)) {
                    EXPECT_TRUE(r.reachedValue(Jc[k])) << "entry " << k << " = " << Jc[k];
                } else {
                    EXPECT_TRUE(sameBits(Jc[k], J[k])) << "entry " << k << " = " << Jc[k] << ", was " << J[k];
                }
            }
        }
    }
}

TEST(ExtendedCameraModelInvariants, InfiniteIncrementsGiveNaN)
{
#ifndef NDEBUG
    GTEST_SKIP() << "an increment outside the unit ball is refused by the debug assertion";
#endif
    std::mt19937_64 rng(8);
    Inputs in = randomInputs(rng, true);
    in.ve[1] = -kInf;
    const std::vector<double> J = evaluate(Fn::ImagePointExtJacobian, in);
    for (int k = 0; k < 30; ++k) EXPECT_TRUE(k == 7 ? sameBits(J[k], 0.0) : std::isnan(J[k])) << k;
}

// At Re = I the two extended models give one point; their derivatives by
// the extrinsic increment still differ (the image model turns Rf P + tf
// about the camera, the 3-D model turns P before the frame's rotation).
TEST(ExtendedCameraModelInvariants, ExtendedModelsAgreeOnlyWithoutAnExtrinsicRotation)
{
    for (Inputs in : randomSet(9, false)) {
        in.ve = {0, 0, 0};
        in.qe = {-1, 0, 0, 0};
        const std::vector<double> X = evaluate(Fn::PointInCameraExt, in);
        const std::vector<double> uv = evaluate(Fn::ImagePointExt, in);
        Inputs pinholeOnly = in;
        pinholeOnly.vf = {0, 0, 0};
        pinholeOnly.qf = {1, 0, 0, 0};
        pinholeOnly.tf = {0, 0, 0};
        pinholeOnly.P = {X[0], X[1], X[2]};
        const std::vector<double> projected = evaluate(Fn::ImagePoint, pinholeOnly);
        EXPECT_NEAR(uv[0], projected[0], 1e-12 * std::abs(projected[0]) + 1e-12);
        EXPECT_NEAR(uv[1], projected[1], 1e-12 * std::abs(projected[1]) + 1e-12);

        // Columns te to P: the image Jacobian is G times the 3-D one.
        const std::vector<double> Ji = evaluate(Fn::ImagePointExtJacobian, in);
        const std::vector<double> J3 = evaluate(Fn::PointInCameraExtJacobian, in);
        double veDifference = 0.0;
        for (int c = 0; c < 15; ++c)
            for (int r = 0; r < 2; ++r) {
                double chained = 0.0;
                for (int k = 0; k < 3; ++k) chained += Ji[6 + 2 * k + r] * J3[3 * c + k];
                if (c < 3) {
                    veDifference = std::max(veDifference, std::abs(Ji[2 * c + r] - chained));
                } else {
                    EXPECT_NEAR(Ji[2 * c + r], chained, 1e-12 * largest(Ji)) << "column " << c;
                }
            }
        EXPECT_GT(veDifference, 1e-3 * largest(Ji));
    }
}

// As |ve| approaches 1 the column of its non-zero component grows as
// 1/sqrt(1 - |ve|^2); the others stay bounded.
TEST(ExtendedCameraModelInvariants, IncrementColumnGrowsNearTheBoundary)
{
    std::mt19937_64 rng(10);
    Inputs in = randomInputs(rng, true);
    std::vector<double> grown;
    std::vector<double> bounded;
    for (double eps : {1e-4, 1e-6, 1e-8, 1e-10}) {
        in.ve = {std::sqrt(1.0 - eps), 0, 0};
        const std::vector<double> J = evaluate(Fn::ImagePointExtJacobian, in);
        grown.push_back(std::hypot(J[0], J[1]) * std::sqrt(eps));
        double other = 0.0;
        for (int k = 2; k < 30; ++k) other = std::max(other, std::abs(J[k]));
        bounded.push_back(other);
    }
    for (std::size_t i = 1; i < grown.size(); ++i) {
        EXPECT_NEAR(grown[i] / grown[0], 1.0, 0.02);
        EXPECT_LT(bounded[i], 1.01 * bounded[0] + 1e-9);
        EXPECT_GT(bounded[i], 0.99 * bounded[0] - 1e-9);
    }
}

TEST(ExtendedCameraModelInvariants, ResultOverlappingAnInputIsRefused)
{
#ifdef NDEBUG
    GTEST_SKIP() << "the overlap is asserted in a debug build only";
#else
    double block[30] = {0, 0, 0, 1, 0, 0, 0, 1, 2, 3};
    const double v[3] = {0, 0, 0}, q[4] = {1, 0, 0, 0}, t[3] = {0, 0, 0};
    EXPECT_DEATH(pd::pointInCamera(v, q, t, block, block + 1), "overlaps an input");
    EXPECT_DEATH(pd::pointInCameraJacobian(v, q, t, block + 20, block), "overlaps an input");
    const double K[5] = {100, 0, 0, 1, 0};
    EXPECT_DEATH(pd::imagePointExtJacobian(K, v, q, t, v, q, t, block + 29, block), "overlaps an input");
    // Inputs may overlap one another: one array holding everything.
    double X[3];
    pd::pointInCamera(block, block + 3, block, block + 7, X);
    SUCCEED();
#endif
}

TEST(ParameterLayout, OffsetsOfTheBlocks)
{
    const pd::ParameterLayout layout{1, 3, 32, 88};
    EXPECT_EQ(layout.idxIntrinsic(0), 0);
    EXPECT_EQ(layout.idxExtrinsic(0), 5);
    EXPECT_EQ(layout.idxExtrinsic(2), 25);
    EXPECT_EQ(layout.idxFrame(0), 35);
    EXPECT_EQ(layout.idxFrame(31), 345);
    EXPECT_EQ(layout.idxTarget(0), 355);
    EXPECT_EQ(layout.idxTarget(87), 616);
    EXPECT_EQ(layout.numVariables(), 619);
    const pd::ParameterLayout two{2, 1, 1, 1};
    EXPECT_EQ(two.idxExtrinsic(0), 10);
    EXPECT_EQ(two.idxTarget(0), 30);
    EXPECT_EQ(two.numVariables(), 33);
}

// The functions called as the bundle calls them, with pointers into one
// parameter array, give what they give on separate arrays.
TEST(ParameterLayout, PointersIntoOneArray)
{
    const pd::ParameterLayout layout{1, 2, 3, 4};
    std::mt19937_64 rng(11);
    std::vector<double> params(static_cast<std::size_t>(layout.numVariables()));
    const auto pose = [&](int block, const Inputs& in, bool extrinsic) {
        double* b = params.data() + block;
        const auto& v = extrinsic ? in.ve : in.vf;
        const auto& q = extrinsic ? in.qe : in.qf;
        const auto& t = extrinsic ? in.te : in.tf;
        std::copy(v.begin(), v.end(), b + pd::kPoseIncrement);
        std::copy(t.begin(), t.end(), b + pd::kPoseTranslation);
        std::copy(q.begin(), q.end(), b + pd::kPoseReference);
    };
    for (int s = 0; s < 20; ++s) {
        const Inputs in = randomInputs(rng, true);
        const int e = s % layout.nE, j = s % layout.nF, k = s % layout.nT;
        std::copy(in.K.begin(), in.K.end(), params.begin() + layout.idxIntrinsic(0));
        pose(layout.idxExtrinsic(e), in, true);
        pose(layout.idxFrame(j), in, false);
        std::copy(in.P.begin(), in.P.end(), params.begin() + layout.idxTarget(k));
        const double* K = params.data() + layout.idxIntrinsic(0);
        const auto E = pd::posePieces(static_cast<const double*>(params.data() + layout.idxExtrinsic(e)));
        const auto F = pd::posePieces(static_cast<const double*>(params.data() + layout.idxFrame(j)));
        const double* P = params.data() + layout.idxTarget(k);
        std::vector<double> J(30), X(3), uv(2);
        pd::imagePointExtJacobian(K, E.v, E.qref, E.t, F.v, F.qref, F.t, P, J.data());
        expectSameBits(J, evaluate(Fn::ImagePointExtJacobian, in));
        pd::imagePointExt(K, E.v, E.qref, E.t, F.v, F.qref, F.t, P, uv.data());
        expectSameBits(uv, evaluate(Fn::ImagePointExt, in));
        pd::pointInCameraExt(E.v, E.qref, E.t, F.v, F.qref, F.t, P, X.data());
        expectSameBits(X, evaluate(Fn::PointInCameraExt, in));
        J.resize(45);
        pd::pointInCameraExtJacobian(E.v, E.qref, E.t, F.v, F.qref, F.t, P, J.data());
        expectSameBits(J, evaluate(Fn::PointInCameraExtJacobian, in));
    }
}
