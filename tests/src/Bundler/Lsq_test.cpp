#include <cfloat>
#include <random>

#include <gtest/gtest.h>

#include "src/Bundler/Lsq.h"

using Tamv6m2p4i30t0::Lsq;

TEST(Lsq, PlainSolveCases)
{
    Lsq lsq;
    // m = n: the square system.
    const double a[4] = {2, 1, 1, 3};
    const double b[2] = {3, 5};
    double x[2] = {};
    EXPECT_EQ(resultNumber(lsq.lsq(a, b, x, 2, 2, 0, 0, 0)), 0);
    EXPECT_NEAR(x[0], 0.8, 1e-12);
    EXPECT_NEAR(x[1], 1.4, 1e-12);
    // m < n, missing arrays and unknown modes are refused.
    EXPECT_EQ(resultNumber(lsq.lsq(a, b, x, 1, 2, 0, 0, 0)), 27);
    EXPECT_EQ(resultNumber(lsq.lsq(nullptr, b, x, 2, 2, 0, 0, 0)), 27);
    EXPECT_EQ(resultNumber(lsq.lsq(a, b, x, 2, 2, 2, 3.5, 0)), 27);
    // A zero matrix gives x = 0 in both modes.
    const double zero[6] = {};
    const double rhs[3] = {1, 2, 3};
    double z[2] = {5, 5};
    EXPECT_EQ(resultNumber(lsq.lsq(zero, rhs, z, 3, 2, 0, 0, 0)), 0);
    EXPECT_EQ(z[0], 0.0);
    EXPECT_EQ(z[1], 0.0);
    z[0] = z[1] = 5;
    EXPECT_EQ(resultNumber(lsq.lsq(zero, rhs, z, 3, 2, 1, 3.5, 0)), 0);
    EXPECT_EQ(z[0], 0.0);
    EXPECT_EQ(z[1], 0.0);
}

TEST(Lsq, TukeyWeights)
{
    double r[10] = {10};
    for (int i = 1; i < 10; ++i) {
        r[i] = 0.1;
    }
    double w[10];
    EXPECT_EQ(resultNumber(Lsq::lsqWeights(r, w, 10, 3.5, 0.0)), 0);
    EXPECT_EQ(w[0], 0.0);
    for (int i = 1; i < 10; ++i) {
        EXPECT_NEAR(w[i], 10.0 / 9.0, 1e-12);
    }
    // Equal magnitudes: every weight positive.
    const double same[4] = {1, -1, 1, -1};
    double ws[4];
    (void)Lsq::lsqWeights(same, ws, 4, 3.5, 0.0); // the weights it leaves are checked
    for (const double x : ws) {
        EXPECT_NEAR(x, 1.0, 1e-12);
    }
    // A tiny scale gives weights 1; the minimal scale lifts it.
    const double tiny[2] = {0, 0};
    double wt[2] = {0, 0};
    (void)Lsq::lsqWeights(tiny, wt, 2, 3.5, 0.0); // the weights it leaves are checked
    EXPECT_EQ(wt[0], 1.0);
    EXPECT_EQ(resultNumber(Lsq::lsqWeights(nullptr, wt, 2, 3.5, 0.0)), 27);
    EXPECT_EQ(resultNumber(Lsq::lsqWeights(tiny, wt, 0, 3.5, 0.0)), 27);
}

TEST(Lsq, RobustSolveFindsOutliers)
{
    // Line y = 2 x + 1 with two gross outliers.
    std::mt19937 rng(2);
    std::normal_distribution<double> noise(0.0, 0.01);
    const int m = 30;
    std::vector<double> a(2 * m);
    std::vector<double> b(m);
    for (int i = 0; i < m; ++i) {
        a[2 * i] = i * 0.1;
        a[2 * i + 1] = 1.0;
        b[i] = 2.0 * a[2 * i] + 1.0 + noise(rng);
    }
    b[4] += 5.0;
    b[17] -= 4.0;
    Lsq lsq;
    double x[2] = {};
    EXPECT_EQ(resultNumber(lsq.lsq(a.data(), b.data(), x, m, 2, 1, 3.5, 0.0)), 0);
    EXPECT_NEAR(x[0], 2.0, 0.02);
    EXPECT_NEAR(x[1], 1.0, 0.02);
    EXPECT_EQ(lsq.outlier(), (std::vector<int>{4, 17}));
    EXPECT_EQ(lsq.outliers(), 2);
    EXPECT_GT(lsq.rms(), 0.0);
    EXPECT_LT(lsq.rms(), 0.01);

    // A plain solve afterwards leaves the robust results in place.
    const double rms = lsq.rms();
    EXPECT_EQ(resultNumber(lsq.lsq(a.data(), b.data(), x, m, 2, 0, 0, 0)), 0);
    EXPECT_EQ(lsq.rms(), rms);
    EXPECT_EQ(lsq.outliers(), 2);
    // A copy keeps them too.
    const Lsq copy(lsq);
    EXPECT_EQ(copy.outlier(), lsq.outlier());

    // A cut-off below 1 is refused and touches nothing.
    double y[2] = {7, 7};
    EXPECT_EQ(resultNumber(lsq.lsq(a.data(), b.data(), y, m, 2, 1, 0.9, 0.0)), 27);
    EXPECT_EQ(y[0], 7.0);
    EXPECT_EQ(lsq.rms(), rms);
    EXPECT_EQ(lsq.outliers(), 2);
}

TEST(Lsq, RobustSolveOfAnExactSystemAcceptsThePlainSolution)
{
    const double a[6] = {1, 0, 0, 1, 1, 1};
    const double b[3] = {1, 2, 3};
    Lsq lsq;
    double x[2] = {};
    EXPECT_EQ(resultNumber(lsq.lsq(a, b, x, 3, 2, 1, 3.5, 0.0)), 0);
    EXPECT_NEAR(x[0], 1.0, 1e-12);
    EXPECT_NEAR(x[1], 2.0, 1e-12);
    EXPECT_EQ(lsq.outliers(), 0);
    EXPECT_LE(lsq.rms(), DBL_EPSILON);
}
