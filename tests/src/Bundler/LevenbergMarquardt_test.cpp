/*
 * Runs the Levenberg-Marquardt solver on synthetic bundles and checks why it stopped, what it
 * reports and what it leaves in the parameters. Each test derives a 2-D and a 3-D equation table
 * and a Variables view from a SyntheticBundle and passes them to calcStructure, which returns an
 * iteration count or -1 and fills info. The view works on the bundle's own parameters, so the
 * tests read the solution there and can change the start between runs without a new view. Later
 * tests compare dense with sparse runs and, where it is available, with Ceres.
 */
#include <cfloat>

#include <gtest/gtest.h>

#include "src/Bundler/LevenbergMarquardt.h"
#include "tests/src/Bundler/CeresReference.h"
#include "tests/src/Bundler/SyntheticBundle.h"

using namespace Tamv6m2p4i30t0;

namespace {

// The parameter vector holds 6 numbers per frame, then 3 per target, so targets start at 6 · 5 =
// 30. With one frame fixed there are 4 · 6 + 40 · 3 = 144 free unknowns.
kyrtest::SyntheticOptions smallProblem()
{
    kyrtest::SyntheticOptions o;
    o.frames = 5;
    o.fixedFrames = 1;
    o.targets = 40;
    o.fixedTargets = 0;
    return o;
}

struct StopAfter : ProgressCB {
    unsigned stopAt;
    unsigned calls = 0;
    explicit StopAfter(unsigned k) : stopAt(k) {}
    // A non-zero return ends the run. The index k counts from 0, so stopping at 2 means three
    // calls and a result of 3.
    int progress(unsigned k, unsigned, double, double, Variables* v) override
    {
        ++calls;
        EXPECT_NE(v, nullptr);
        return k == stopAt ? 1 : 0;
    }
};

struct StopCase {
    const char* name;
    unsigned maxIterations;
    bool exactStart;  // noise-free problem started at the truth
    unsigned stopAt;  // progress callback stops after this iteration (~0u: none)
    // Expected return value. The value -2 is not a solver result: it marks the case whose
    // iteration count is not predicted and which has its own branch of checks.
    int result;
    int code;
};

} // namespace

TEST(LevenbergMarquardt, StopCodes)
{
    const StopCase cases[] = {
        {"no iterations", 0, false, ~0u, 0, StopMaxIterations},
        {"gradient below eps at the start", 50, true, ~0u, 0, StopSmallGradient},
        {"code of the last permitted iteration becomes 3", 1, false, ~0u, 1, StopMaxIterations},
        {"user stop after iteration 2", 50, false, 2, 3, StopByUser},
        {"converges", 200, false, ~0u, -2, -2},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        kyrtest::SyntheticOptions o = smallProblem();
        if (c.exactStart) {
            o.noise2d = o.noise3d = 0.0;
            o.perturbPosition = o.perturbRotation = 0.0;
        }
        kyrtest::SyntheticBundle b(o);
        auto [e2, e3] = b.tables<DenseEquations>();
        Variables v = b.variables();
        DenseLevenbergMarquardt lm;
        lm.maxIterations = c.maxIterations;
        StopAfter cb(c.stopAt);
        if (c.stopAt != ~0u) {
            lm.progressCB = &cb;
        }
        const std::vector<double> start = b.parameters;
        double info[10];
        const int result = lm.calcStructure(e2.get(), e3.get(), &v, info);
        if (c.result == -2) {
            EXPECT_GT(result, 0);
            const int code = static_cast<int>(info[InfoStopCode]);
            EXPECT_TRUE(code == StopSmallReduction || code == StopSmallStep) << code;
            // At least as good as the truth.
            b.parameters = b.truth;
            double atTruth[10];
            DenseLevenbergMarquardt none;
            // With no iterations permitted, the solver merely evaluates the error at the truth.
            // Noise shifts the minimum away from the truth, so the converged error must not exceed
            // this value.
            none.maxIterations = 0;
            none.calcStructure(e2.get(), e3.get(), &v, atTruth);
            EXPECT_LE(info[InfoFinalError], atTruth[InfoFinalError]);
            EXPECT_LT(info[InfoFinalError], 0.1 * info[InfoInitialError]);
            continue;
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(info[InfoStopCode], c.code);
        EXPECT_EQ(info[InfoIterations], c.result);
        if (c.maxIterations == 0) {
            EXPECT_EQ(info[InfoInitialError], info[InfoFinalError]);
            // Without an iteration there is no step and the length reads DBL_MAX. A start whose
            // gradient is already small reads 0 instead, although both runs return 0.
            EXPECT_EQ(info[InfoStepLength], DBL_MAX);
            EXPECT_EQ(info[InfoDamping], 0.0);
            EXPECT_EQ(b.parameters, start);
        }
        if (c.code == StopSmallGradient) {
            EXPECT_EQ(info[InfoStepLength], 0.0);
            EXPECT_EQ(info[InfoDamping], 0.0);
        }
        if (c.code == StopByUser) {
            EXPECT_EQ(cb.calls, 3u);
        }
    }
}

TEST(LevenbergMarquardt, RefusedAndInvalidRuns)
{
    kyrtest::SyntheticBundle b(smallProblem());
    Variables v = b.variables();
    double info[10];
    DenseLevenbergMarquardt lm;
    auto [e2, e3] = b.tables<DenseEquations>();

    // Differing fixed-frame counts.
    DenseEquations other(5, 0, 40, 0, 3, 3);
    EXPECT_EQ(lm.calcStructure(e2.get(), &other, &v, info), -1);
    EXPECT_EQ(info[InfoStopCode], StopInvalidInput);
    EXPECT_EQ(info[InfoStepLength], 0.0);
    // A missing table.
    EXPECT_EQ(lm.calcStructure(e2.get(), nullptr, &v, info), -1);
    EXPECT_EQ(info[InfoStopCode], StopInvalidInput);
    // Fewer measurements than free unknowns: 4 free frames, 40 targets, 2 equations.
    DenseEquations few2(5, 1, 40, 0, 2, 2);
    DenseEquations few3(5, 1, 40, 0, 0, 3);
    // Two equations of two rows give 4 measurements against 144 free unknowns.
    few2.eqn(1, 0, 0);
    few2.eqn(2, 0, 1);
    EXPECT_EQ(lm.calcStructure(&few2, &few3, &v, info), -1);
    EXPECT_EQ(info[InfoStopCode], StopInvalidInput);
    // Tables handed over in the wrong order.
    EXPECT_EQ(lm.calcStructure(e3.get(), e2.get(), &v, info), -1);
    EXPECT_EQ(info[InfoStopCode], StopInvalidInput);

    // A starting error above the limit.
    lm.maxInitialError = 1e-12;
    EXPECT_EQ(lm.calcStructure(e2.get(), e3.get(), &v, info), -1);
    EXPECT_EQ(info[InfoStopCode], StopInvalidValues);
    // The limit must be restored because lm is reused: the next case expects the same stop code,
    // and with the tiny limit still in force it would pass whatever the projection gave.
    lm.maxInitialError = DBL_MAX;

    // A target on the camera plane of the fixed frame 0 gives non-finite predictions.
    const double identity[4] = {1.0, 0.0, 0.0, 0.0};
    const double onPlane[3] = {1.0, 1.0, 0.0};
    // An identity rotation with zero pose parameters makes the camera coordinates of frame 0 equal
    // the world's, so the target's z of 0 is its depth, by which the projection divides.
    std::copy(identity, identity + 4, b.quaternions.begin());
    std::fill_n(b.parameters.begin(), 6, 0.0);
    std::copy(onPlane, onPlane + 3, b.parameters.begin() + 6 * 5 + 3 * b.observations.front().target);
    EXPECT_EQ(lm.calcStructure(e2.get(), e3.get(), &v, info), -1);
    EXPECT_EQ(info[InfoStopCode], StopInvalidValues);
}

TEST(LevenbergMarquardt, OnlyImageEquationsAndFixedBlocks)
{
    kyrtest::SyntheticOptions o = smallProblem();
    o.fraction3d = 0.0;
    o.fixedTargets = 5;
    kyrtest::SyntheticBundle b(o);
    auto [e2, e3] = b.tables<DenseEquations>();
    // Without 3-D measurements e3 is an empty table that reports itself as not valid. The solver
    // accepts it all the same, whereas a null pointer in its place is refused.
    ASSERT_FALSE(e3->valid());
    Variables v = b.variables();
    const std::vector<double> start = b.parameters;
    DenseLevenbergMarquardt lm;
    lm.printInfo = true;  // the step and summary lines are formatted
    lm.robustAdjustments = true;
    double info[10];
    EXPECT_GT(lm.calcStructure(e2.get(), e3.get(), &v, info), 0);
    EXPECT_NEAR(info[InfoFinalMeanError], info[InfoFinalError] / e2->equations(), 1e-15);
    // Fixed blocks must not be written at all, hence the exact comparison. Frame 0 fills entries 0
    // to 5, and the five fixed targets fill 5 · 3 = 15 entries from 30 on.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(b.parameters[i], start[i]);
    }
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(b.parameters[30 + i], start[30 + i]);
    }
}

TEST(LevenbergMarquardt, DenseAndSparseRunsAgree)
{
    kyrtest::SyntheticBundle b(smallProblem());
    // A run overwrites its bundle's parameters, so the second solver needs a bundle of its own;
    // equal options give both the same start.
    kyrtest::SyntheticBundle c(smallProblem());
    auto [d2, d3] = b.tables<DenseEquations>();
    auto [s2, s3] = c.tables<SparseEquations>();
    Variables vb = b.variables();
    Variables vc = c.variables();
    double ib[10];
    double ic[10];
    DenseLevenbergMarquardt dense;
    SparseLevenbergMarquardt sparse;
    EXPECT_EQ(dense.calcStructure(d2.get(), d3.get(), &vb, ib), sparse.calcStructure(s2.get(), s3.get(), &vc, ic));
    EXPECT_EQ(ib[InfoStopCode], ic[InfoStopCode]);
    EXPECT_NEAR(ib[InfoFinalError], ic[InfoFinalError], 1e-9 * ib[InfoFinalError]);
    for (std::size_t i = 0; i < b.parameters.size(); ++i) {
        EXPECT_NEAR(b.parameters[i], c.parameters[i], 1e-8);
    }
}

TEST(LevenbergMarquardt, RobustRunRejectsOutliersAndMatchesCeres)
{
    kyrtest::SyntheticOptions o;
    o.frames = 30;
    o.fixedFrames = 2;
    o.targets = 500;
    o.track = 12;
    o.outliers = 0.05;
    o.fraction3d = 0.3;
    kyrtest::SyntheticBundle b(o);
    auto [e2, e3] = b.tables<DenseEquations>();
    Variables v = b.variables();
    DenseLevenbergMarquardt lm;
    lm.robustAdjustments = true;
    double info[10];
    const int its = lm.calcStructure(e2.get(), e3.get(), &v, info);
    ASSERT_GT(its, 0);
    EXPECT_NE(info[InfoStopCode], StopMaxIterations);
    // Every gross outlier ends with weight 0, and few inliers do.
    int k2 = 0;
    int outliersAtZero = 0;
    int outliers = 0;
    int inliersAtZero = 0;
    int inliers = 0;
    for (const kyrtest::Observation& ob : b.observations) {
        if (ob.is3d) {
            continue;
        }
        const double w = e2->weights()[k2++];
        (ob.outlier ? outliers : inliers) += 1;
        (ob.outlier ? outliersAtZero : inliersAtZero) += w < DBL_EPSILON ? 1 : 0;
    }
    // Without a fair number of outliers the equality below could hold trivially, so the test ends
    // here if there are too few.
    ASSERT_GT(outliers, 100);
    EXPECT_EQ(outliersAtZero, outliers);
    EXPECT_LT(inliersAtZero, inliers / 100);
    // The poses come back close to the truth.
    for (int i = 0; i < 6 * o.frames; ++i) {
        EXPECT_NEAR(b.parameters[i], b.truth[i], 0.05) << i;
    }

#ifdef KYR_HAVE_CERES
    // Without robustness, on the inliers only, the final cost equals Ceres'.
    std::vector<kyrtest::Observation> inlierObs;
    for (const kyrtest::Observation& ob : b.observations) {
        if (!ob.outlier) {
            inlierObs.push_back(ob);
        }
    }
    kyrtest::SyntheticBundle clean(o);
    clean.observations = inlierObs;
    // The constructor's counts still describe the full list with its outliers, so they are taken
    // again from the replaced one.
    clean.n2 = clean.n3 = 0;
    for (const auto& ob : inlierObs) {
        (ob.is3d ? clean.n3 : clean.n2) += 1;
    }
    // Copied before either solver runs, so that both start from the same parameters.
    kyrtest::SyntheticBundle ceresCopy = clean;
    auto [c2, c3] = clean.tables<DenseEquations>();
    Variables cv = clean.variables();
    DenseLevenbergMarquardt plain;
    plain.calcStructure(c2.get(), c3.get(), &cv, info);
    const double ceresCost = kyrtest::solveWithCeres(ceresCopy, false, 4, 200);
    EXPECT_NEAR(info[InfoFinalError], ceresCost, 1e-6 * ceresCost);
#endif
}
