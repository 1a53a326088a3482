// The extended bundle on the simulator's observation-level board capture
// (3 cameras, 32 frames, an 11 x 8 grid at 15 mm, 0.05 px noise), scored
// against the capture's truth. Tolerances: the expected errors are about
// 1e-6 rad and a few micrometres for the cameras; the aims (1e-4 rad, 0.02
// mm) leave a factor of ten or more. The weighted sum of squares at the
// optimum is expected near 2M (100 sigma / f)^2 less the share of the fitted
// parameters (about 3 %); 20 % either side allows for the noise draw.
#include "src/FactoryCalibration/BundlerExt.h"
#include "tests/src/FactoryCalibration/BundleWorld.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Tamv6m2p4i30t0;
using kyrtest::BundleStart;

namespace {

const sim::BundleCapture& cleanCapture()
{
    static const sim::BundleCapture c = sim::makeBundleCapture();
    return c;
}

// The expected weighted sum of squares of pure noise: sum over the
// observations of 2 (100 sigma / f_camera)^2.
double expectedSquares(const sim::BundleCapture& c, double sigmaPx)
{
    double e = 0.0;
    for (const sim::BundleObservation& o : c.observations) {
        const double s = 100.0 * sigmaPx / c.focal[o.camera];
        e += 2.0 * s * s;
    }
    return e;
}

} // namespace

TEST(BundlerExtAccuracy, BoardCaptureInMemoryRecoversTheCameras)
{
    const sim::BundleCapture& c = cleanCapture();
    ASSERT_EQ(c.observations.size(), 3u * 32u * 88u);
    const BundleStart start(c);
    VariablesExt vars;
    EquationsExt eqs;
    kyrtest::buildProblem(c, start, vars, eqs);
    const VariablesExt before = vars;
    ASSERT_GT(kyrtest::blockError(vars, vars.idxExtrinsic(1), c.extrinsics[1]).angle, 0.008);

    BundlerExt b;
    BundleStatsExt stats;
    const ResultExt r = b.bundle(vars, eqs, &stats);
    EXPECT_TRUE(r.code == 5 || r.code == 7) << r;
    EXPECT_LE(r.iterations, 30) << r;
    EXPECT_EQ(stats.symbolicAnalyses, 1);
    EXPECT_EQ(stats.factorizations, stats.dampingTries);
    // Camera 0 is fixed: its block is untouched, bit for bit.
    EXPECT_EQ(std::memcmp(vars.params.data() + vars.idxExtrinsic(0), before.params.data() + before.idxExtrinsic(0),
                          10 * sizeof(double)),
              0);
    for (int k = 1; k < 3; ++k) {
        const kyrtest::PoseError e = kyrtest::blockError(vars, vars.idxExtrinsic(k), c.extrinsics[k]);
        EXPECT_LT(e.angle, 1e-4) << "camera " << k;
        EXPECT_LT(e.shift, 0.02e-3) << "camera " << k;
        RecordProperty("camera" + std::to_string(k) + "AngleRad", std::to_string(e.angle));
        RecordProperty("camera" + std::to_string(k) + "ShiftM", std::to_string(e.shift));
        std::printf("camera %d: rotation error %.3g rad, translation error %.3g mm\n", k, e.angle, 1e3 * e.shift);
    }
    const double expected = expectedSquares(c, 0.05);
    std::printf("S1: %d iterations, code %d, final sum of squares %.4f, expected %.4f (ratio %.3f), %d factorisations\n",
                r.iterations, r.code, r.finalSumOfSquares(), expected, r.finalSumOfSquares() / expected,
                stats.factorizations);
    EXPECT_NEAR(r.finalSumOfSquares() / expected, 1.0, 0.2);
    EXPECT_GT(r.initialSumOfSquares(), 100.0 * r.finalSumOfSquares());
}

TEST(BundlerExtAccuracy, RobustWeightingRejectsGrossOutliers)
{
    sim::BundlePlan plan;
    plan.outlierShare = 0.01;
    const sim::BundleCapture c = sim::makeBundleCapture(plan);
    int outliers = 0;
    for (const sim::BundleObservation& o : c.observations) outliers += o.outlier;
    ASSERT_GT(outliers, 40);

    const BundleStart start(c);
    VariablesExt vars;
    EquationsExt eqs;
    kyrtest::buildProblem(c, start, vars, eqs);
    BundlerExt b;
    b.robustWeighting = true;
    const ResultExt r = b.bundle(vars, eqs);
    EXPECT_TRUE(r.code == 5 || r.code == 7) << r;

    // Every outlier ends with weight 0 in both rows, the clean ones keep theirs.
    int rejectedClean = 0;
    for (std::size_t n = 0; n < c.observations.size(); ++n) {
        if (c.observations[n].outlier) {
            EXPECT_EQ(eqs.weights[2 * n], 0.0) << n;
            EXPECT_EQ(eqs.weights[2 * n + 1], 0.0) << n;
        } else {
            rejectedClean += eqs.weights[2 * n] == 0.0;
        }
    }
    std::printf("robust: %d outliers, all at weight 0; %d clean observations at weight 0 of %zu\n", outliers,
                rejectedClean, c.observations.size());
    EXPECT_LT(rejectedClean, static_cast<int>(c.observations.size()) / 1000);

    // The cameras come out as well as without outliers (within twice the clean aim).
    VariablesExt clean;
    EquationsExt cleanEqs;
    kyrtest::buildProblem(cleanCapture(), BundleStart(cleanCapture()), clean, cleanEqs);
    BundlerExt().bundle(clean, cleanEqs);
    for (int k = 1; k < 3; ++k) {
        const kyrtest::PoseError e = kyrtest::blockError(vars, vars.idxExtrinsic(k), c.extrinsics[k]);
        const kyrtest::PoseError e0 = kyrtest::blockError(clean, clean.idxExtrinsic(k), cleanCapture().extrinsics[k]);
        std::printf("robust camera %d: %.3g rad %.3g mm (clean %.3g rad %.3g mm)\n", k, e.angle, 1e3 * e.shift, e0.angle,
                    1e3 * e0.shift);
        EXPECT_LT(e.angle, 1e-4);
        EXPECT_LT(e.shift, 0.02e-3);
    }
}

TEST(BundlerExtAccuracy, NoiseFreeCaptureConvergesToZero)
{
    sim::BundlePlan plan;
    plan.noisePx = 0.0;
    plan.frames = 8;
    const sim::BundleCapture c = sim::makeBundleCapture(plan);
    VariablesExt vars;
    EquationsExt eqs;
    kyrtest::buildProblem(c, BundleStart(c), vars, eqs);
    const ResultExt r = BundlerExt().bundle(vars, eqs);
    EXPECT_TRUE(r.code == 8 || r.finalRms < 1e-9) << r;
    for (int k = 1; k < 3; ++k) EXPECT_LT(kyrtest::blockError(vars, vars.idxExtrinsic(k), c.extrinsics[k]).angle, 1e-7);
}

TEST(BundlerExtAccuracy, NumberingOfTheActiveParametersDoesNotChangeTheResult)
{
    // The same problem with the active parameters numbered in reverse and in
    // an interleaved order: the same solution (the normal equations' pattern
    // must follow any numbering).
    sim::BundlePlan plan;
    plan.frames = 6;
    plan.columns = 5;
    plan.rows = 4;
    plan.pitch = 0.03;
    const sim::BundleCapture c = sim::makeBundleCapture(plan);
    VariablesExt base;
    EquationsExt eqs;
    kyrtest::buildProblem(c, BundleStart(c), base, eqs);
    VariablesExt ordered = base;
    EquationsExt e0 = eqs;
    const ResultExt r0 = BundlerExt().bundle(ordered, e0);
    const int n = base.numActive();
    for (int variant = 0; variant < 2; ++variant) {
        VariablesExt v = base;
        for (int p = 0; p < v.numVariables(); ++p) {
            const int a = base.activeIndex[p];
            if (a < 0) continue;
            v.activeIndex[p] = variant == 0 ? n - 1 - a : (a % 2 == 0 ? a / 2 : (n + 1) / 2 + a / 2);
        }
        EquationsExt e = eqs;
        const ResultExt r = BundlerExt().bundle(v, e);
        EXPECT_EQ(r.code, r0.code) << variant;
        EXPECT_EQ(r.iterations, r0.iterations) << variant;
        EXPECT_LT((v.params - ordered.params).cwiseAbs().maxCoeff(), 1e-9) << variant;
    }
}
