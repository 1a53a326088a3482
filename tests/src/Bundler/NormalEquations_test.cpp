/*
 * Checks the damped step that the reduced camera system yields against a direct solve of the full
 * normal equations, for dense and sparse storage, then the block pattern of the reduced system and
 * the report of a singular point block. schurStep runs the solver's own sequence: projections come
 * before the robust weights, linearisation before damping, and damping before the point blocks are
 * inverted. fullStep reads the residuals and Jacobians that schurStep leaves in the model, so it
 * must run afterwards on that same model.
 */
#include <random>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include "src/Bundler/NormalEquations.h"
#include "tests/src/Bundler/SyntheticBundle.h"

using namespace Tamv6m2p4i30t0;

namespace {

struct StepCase {
    int fixedFrames;
    int fixedTargets;
};

// Step of one damped attempt through the reduced camera system.
template <typename Equations, typename Matrix>
Eigen::VectorXd schurStep(kyrtest::SyntheticBundle& b, Equations* eq2, Equations* eq3, double mu, BundleModel& model)
{
    const Variables vars = b.variables();
    EXPECT_TRUE(model.setup(eq2, eq2->valid(), eq3, eq3->valid(), vars));
    model.calcImgProjs(vars.parameters, false);
    model.obs2.calcRobustWeights(false, 7.0, 1e-8);
    model.obs3.calcRobustWeights(false, 7.0, 1e-8);
    NormalEquations normal;
    normal.allocate(model.structure);
    normal.linearise(model, vars.parameters);
    normal.applyDamping(mu);
    EXPECT_TRUE(normal.invertBxB());
    ReducedCameraSystem<Matrix> S;
    S.create(model.structure);
    Eigen::VectorXd dp;
    EXPECT_TRUE(normal.solveStep(S, dp));
    return dp;
}

// The same step from the full damped normal equations (J^T J + mu I) dp = J^T e
// over the free unknowns.
Eigen::VectorXd fullStep(const BundleModel& model, double mu)
{
    const BundleStructure& s = model.structure;
    // Unknowns are ordered as six per frame, then three per target. With 5 frames and 40 targets P
    // is 150, and target 2 starts at column 30 + 6 = 36.
    const int P = 6 * s.frames + 3 * s.targets;
    const int rows = 2 * model.obs2.n + 3 * model.obs3.n;
    Eigen::MatrixXd J = Eigen::MatrixXd::Zero(rows, P);
    Eigen::VectorXd e(rows);
    int row = 0;
    // The row counter is shared by both calls, so the 3-D rows follow directly after the 2-D ones.
    auto addTable = [&](const TableIndex& index, const auto& obs, int D) {
        for (int k = 0; k < obs.n; ++k, row += D) {
            const int f = index.eqFrame[k];
            const int t = index.eqTarget[k];
            // No weight is multiplied in here, so the two steps can agree only if the stored
            // Jacobian and residual rows already carry the equation weights.
            J.block(row, 6 * f, D, 6) = obs.jacobian[k].leftCols(6);
            J.block(row, 6 * s.frames + 3 * t, D, 3) = obs.jacobian[k].rightCols(3);
            e.segment(row, D) = Eigen::Map<const Eigen::VectorXd>(obs.residual.data() + D * k, D);
        }
    };
    addTable(s.table[0], model.obs2, 2);
    addTable(s.table[1], model.obs3, 3);
    // Fixed unknowns are removed as columns instead of being held by extra equations. With 1 fixed
    // frame and 3 fixed targets, 24 + 111 = 135 of the 150 columns remain.
    std::vector<int> freeCols;
    for (int i = s.fixedFrames; i < s.frames; ++i) {
        for (int c = 0; c < 6; ++c) {
            freeCols.push_back(6 * i + c);
        }
    }
    for (int t = s.fixedTargets; t < s.targets; ++t) {
        for (int c = 0; c < 3; ++c) {
            freeCols.push_back(6 * s.frames + 3 * t + c);
        }
    }
    Eigen::MatrixXd Jf(rows, freeCols.size());
    for (std::size_t c = 0; c < freeCols.size(); ++c) {
        Jf.col(c) = J.col(freeCols[c]);
    }
    Eigen::MatrixXd H = Jf.transpose() * Jf;
    // Damping adds the same mu to each diagonal entry. It also makes H positive definite when
    // nothing is fixed and the coordinate system could otherwise drift freely.
    H.diagonal().array() += mu;
    const Eigen::VectorXd x = H.ldlt().solve(Jf.transpose() * e);
    // The solution is scattered back to full length, so fixed unknowns keep a step of exactly zero
    // and the result lines up with the Schur step.
    Eigen::VectorXd dp = Eigen::VectorXd::Zero(P);
    for (std::size_t c = 0; c < freeCols.size(); ++c) {
        dp[freeCols[c]] = x[c];
    }
    return dp;
}

} // namespace

TEST(NormalEquations, SchurStepEqualsFullDampedSolveDenseAndSparse)
{
    // Besides a usual mix, the cases cover nothing fixed, all 5 frames fixed (no camera unknowns),
    // all 40 targets fixed (no point unknowns), and one free frame with one free target, which
    // leaves 6 + 3 = 9 unknowns.
    const StepCase cases[] = {{1, 3}, {0, 0}, {5, 0}, {2, 40}, {4, 39}};
    for (const StepCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "fixed frames " << c.fixedFrames << " fixed targets " << c.fixedTargets);
        kyrtest::SyntheticOptions o;
        o.frames = 5;
        o.targets = 40;
        o.fixedFrames = c.fixedFrames;
        o.fixedTargets = c.fixedTargets;
        o.fraction3d = 0.5;  // many pairs observed in both tables
        kyrtest::SyntheticBundle b(o);
        auto [d2, d3] = b.tables<DenseEquations>();
        // Uneven input weights.
        std::mt19937 rng(1);
        std::uniform_real_distribution<double> w(0.5, 2.0);
        for (int k = 0; k < d2->equations(); ++k) {
            d2->weights()[k] = w(rng);
        }
        for (int k = 0; k < d3->equations(); ++k) {
            d3->weights()[k] = w(rng);
        }
        // Converted only after the weights are drawn, so that both storages describe the same
        // weighted problem.
        SparseEquations s2(*d2);
        SparseEquations s3(*d3);
        const double mu = 1e-3;

        BundleModel denseModel;
        const Eigen::VectorXd dense =
            schurStep<DenseEquations, DenseReducedMatrix>(b, d2.get(), d3.get(), mu, denseModel);
        BundleModel sparseModel;
        const Eigen::VectorXd sparse = schurStep<SparseEquations, SparseReducedMatrix>(b, &s2, &s3, mu, sparseModel);
        const Eigen::VectorXd full = fullStep(denseModel, mu);

        ASSERT_EQ(dense.size(), full.size());
        // The bound is relative for steps longer than 1 and absolute below that, so a short step
        // does not demand more digits than the solve can give.
        EXPECT_LT((dense - full).norm(), 1e-9 * std::max(1.0, full.norm()));
        EXPECT_LT((dense - sparse).norm(), 1e-9 * std::max(1.0, full.norm()));
        // Two zero steps would pass the comparisons above, so the step must be shown to be
        // non-zero.
        EXPECT_GT(full.norm(), 0.0);
        for (int i = 0; i < 6 * c.fixedFrames; ++i) {
            // Fixed unknowns must not move at all, hence the exact comparison.
            EXPECT_EQ(dense[i], 0.0);
            EXPECT_EQ(sparse[i], 0.0);
        }
        for (int i = 0; i < 3 * c.fixedTargets; ++i) {
            EXPECT_EQ(dense[6 * o.frames + i], 0.0);
            EXPECT_EQ(sparse[6 * o.frames + i], 0.0);
        }
    }
}

TEST(NormalEquations, BlocksOnlyForFramePairsWithACommonFreeTarget)
{
    // Frames 1 and 2 see target 1 only in different tables: the reduced system
    // still couples them. Frames 1 and 3 share only the fixed target 0.
    SparseEquations e2(4, 1, 3, 1, 4, 2);
    // The arguments are frames, fixed frames, targets, fixed targets, equations and values per
    // equation: here 4 frames and 3 targets, the first of each fixed, with two 3-D equations.
    SparseEquations e3(4, 1, 3, 1, 2, 3);
    e2.eqn(1, 1, 0);
    e2.eqn(1, 0, 1);
    e2.eqn(3, 0, 2);
    e2.eqn(3, 2, 3);
    e3.eqn(2, 1, 0);
    // Frame 0 also sees the free target 2, which frame 3 observes, but frame 0 is fixed and so
    // adds no block.
    e3.eqn(0, 2, 1);
    ASSERT_TRUE(e2.valid());
    ASSERT_TRUE(e3.valid());
    BundleModel model;
    double p[6 * 4 + 9] = {};
    double q[16] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    const double intr[5] = {10, 0, 0, 1, 0};
    ASSERT_TRUE(model.setup(&e2, true, &e3, true, Variables(p, q, intr)));
    const BundleStructure& s = model.structure;
    std::vector<std::pair<int, int>> blocks;
    for (int b = 0; b < s.blocks(); ++b) {
        blocks.emplace_back(s.blockRow[b], s.blockCol[b]);
    }
    // Blocks are listed by row with column not above row. Each free frame has its diagonal block,
    // and (2, 1) comes from target 1.
    EXPECT_EQ(blocks, (std::vector<std::pair<int, int>>{{1, 1}, {2, 1}, {2, 2}, {3, 3}}));
}

TEST(NormalEquations, SingularPointBlockIsReported)
{
    // A target seen by a single 2-D equation has a rank-2 point block.
    DenseEquations e2(2, 1, 1, 0, 1, 2);
    DenseEquations e3(2, 1, 1, 0, 0, 3);
    e2.eqn(1, 0, 0);
    e2.weights()[0] = 1.0;
    e2.values()[0] = e2.values()[1] = 0.0;
    double p[6 * 2 + 3] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.1, 0.2, 5.0};
    double q[8] = {1, 0, 0, 0, 1, 0, 0, 0};
    const double intr[5] = {10, 0, 0, 1, 0};
    BundleModel model;
    // The 3-D table has no equations and is passed as not valid; setup must still succeed on the
    // 2-D table alone.
    ASSERT_TRUE(model.setup(&e2, true, &e3, false, Variables(p, q, intr)));
    model.calcImgProjs(p, false);
    model.obs2.calcRobustWeights(false, 7.0, 1e-8);
    NormalEquations normal;
    normal.allocate(model.structure);
    normal.linearise(model, p);
    EXPECT_FALSE(normal.invertBxB());
    // Adding mu to the diagonal lifts the zero eigenvalue of the rank-2 block to 0.001, so it can
    // be inverted. The failed inversion must leave the blocks intact, since they are not
    // linearised again.
    normal.applyDamping(1e-3);
    EXPECT_TRUE(normal.invertBxB());
}
