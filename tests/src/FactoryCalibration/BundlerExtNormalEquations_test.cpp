// The extended bundle's damped normal equations, both forms, against a dense
// reference built from the public sparse derivative rows (derivativeCLine):
// J stacked row by row, A = J^T W^2 J + mu I and g = J^T W^2 r solved by a
// dense LDL^T. The problem is a small board capture with an active pattern
// that mixes what the set-up can give: a fixed camera, a camera with one
// rotation component fixed, fixed and Z-fixed targets, a target with all
// three coordinates active, 3-D equations, an active parameter no equation
// touches, an unobserved frame, zero and fractional weights; and the two
// extremes, no target adjusted (the test-file bundle's case) and only the
// targets adjusted.
#include "src/FactoryCalibration/BundlerExtNormalEquations.h"
#include "tests/src/FactoryCalibration/BundleWorld.h"

#include <gtest/gtest.h>

#include <Eigen/Cholesky>

#include <vector>

using namespace Tamv6m2p4i30t0;

namespace {

enum class Adjusted { Mixed, NoTarget, OnlyTargets };

struct MixedProblem {
    VariablesExt vars;
    EquationsExt eqs;

    explicit MixedProblem(Adjusted adjusted)
    {
        sim::BundlePlan plan;
        plan.frames = 5;
        plan.columns = 4;
        plan.rows = 3;
        const sim::BundleCapture c = sim::makeBundleCapture(plan);
        VariablesExt base;
        kyrtest::buildProblem(c, kyrtest::BundleStart(c), base, eqs);
        // One more frame that no equation observes.
        vars.resize(1, base.numExtrinsics, base.numFrames + 1, base.numTargets);
        vars.params.head(base.idxFrame(base.numFrames)) = base.params.head(base.idxFrame(base.numFrames));
        vars.params.segment<4>(vars.idxFrame(base.numFrames) + 6) << 1.0, 0.0, 0.0, 0.0;
        vars.params.tail(3 * base.numTargets) = base.params.tail(3 * base.numTargets);
        std::vector<bool> active(static_cast<std::size_t>(vars.numVariables()), false);
        for (int p = 0; p < base.idxFrame(base.numFrames); ++p) active[p] = base.activeIndex[p] >= 0;
        for (int i = 0; i < 6; ++i) active[vars.idxFrame(base.numFrames) + i] = true;
        for (int j = 0; j < base.numTargets; ++j)
            for (int i = 0; i < 3; ++i) active[vars.idxTarget(j) + i] = base.activeIndex[base.idxTarget(j) + i] >= 0;
        active[vars.idxExtrinsic(1) + 0] = false; // camera 1: x of the rotation fixed
        active[vars.idxTarget(5) + 2] = true;     // target 5: Z adjusted too
        active[vars.idxIntrinsic(0) + 1] = true;  // no derivative: step 0
        for (int p = vars.idxExtrinsic(0); p < vars.numVariables(); ++p) {
            const bool target = p >= vars.idxTarget(0);
            if ((adjusted == Adjusted::NoTarget && target) || (adjusted == Adjusted::OnlyTargets && !target))
                active[p] = false;
        }
        int counter = 0;
        for (int p = 0; p < vars.numVariables(); ++p) vars.activeIndex[p] = active[p] ? counter++ : -1;

        // 3-D equations of camera 1 on frame 2's targets 5 and 6, and weights
        // 0 and 0.5 on some rows.
        const int m = eqs.numMeasurements();
        const auto grow = [](Eigen::VectorXi& v, int value) {
            v.conservativeResize(v.size() + 1);
            v[v.size() - 1] = value;
        };
        for (int j : {5, 6}) {
            grow(eqs.intrinsicIdx, -1);
            grow(eqs.extrinsicIdx, 1);
            grow(eqs.frameIdx, 2);
            grow(eqs.targetIdx, j);
        }
        const Eigen::VectorXd f = eqs.estimates(vars);
        eqs.values.conservativeResize(f.size());
        eqs.values.tail(6) = f.tail(6) + Eigen::VectorXd::Constant(6, 1e-3);
        eqs.weights.conservativeResize(f.size());
        eqs.weights.tail(6).setOnes();
        for (int n = 0; n < m; n += 7) eqs.weights.segment<2>(2 * n).setZero();
        for (int n = 3; n < m; n += 11) eqs.weights.segment<2>(2 * n).setConstant(0.5);
    }
};

struct Reference {
    Eigen::VectorXd g, unweightedDiagonal, d;
};

Reference denseReference(const VariablesExt& vars, const EquationsExt& eqs, const Eigen::VectorXd& residual, double mu)
{
    const int n = vars.numActive();
    Eigen::MatrixXd J(eqs.numActive(), n);
    int row = 0;
    for (int e = 0; e < eqs.numMeasurements(); ++e) {
        const Eigen::SparseMatrix<double> line =
            eqs.intrinsicIdx[e] < 0
                ? vars.derivativeCLine(eqs.extrinsicIdx[e], eqs.frameIdx[e], eqs.targetIdx[e])
                : vars.derivativeCLine(eqs.intrinsicIdx[e], eqs.extrinsicIdx[e], eqs.frameIdx[e], eqs.targetIdx[e]);
        J.middleRows(row, line.rows()) = Eigen::MatrixXd(line);
        row += static_cast<int>(line.rows());
    }
    const Eigen::VectorXd w2 = eqs.weights.cwiseAbs2();
    Reference ref;
    ref.g = J.transpose() * w2.asDiagonal() * residual;
    ref.unweightedDiagonal = J.colwise().squaredNorm().transpose();
    const Eigen::MatrixXd A =
        J.transpose() * w2.asDiagonal() * J + mu * Eigen::MatrixXd::Identity(n, n);
    ref.d = A.ldlt().solve(ref.g);
    return ref;
}

template <class NormalEquations>
void expectLikeReference(NormalEquations& normal, const MixedProblem& p, const char* form)
{
    const Eigen::VectorXd residual = p.eqs.values - p.eqs.estimates(p.vars);
    Eigen::VectorXd g, diagonal, d;
    normal.evaluate(p.vars, p.eqs, residual, g, &diagonal);
    const double start = 0.001 * diagonal.maxCoeff();
    // Rounding: the products and factorisations differ in order only; the
    // damped matrices here are conditioned far better than 1e6, so 1e-9
    // relative leaves a wide margin while a wrong block or a lost weight
    // shows at the 1e-3 level or above.
    for (double mu : {start, 1e-4 * start, 1e3 * start}) {
        const Reference ref = denseReference(p.vars, p.eqs, residual, mu);
        EXPECT_LE((g - ref.g).norm(), 1e-12 * ref.g.norm()) << form;
        EXPECT_LE((diagonal - ref.unweightedDiagonal).norm(), 1e-12 * ref.unweightedDiagonal.norm()) << form;
        normal.solve(mu, d);
        ASSERT_EQ(d.size(), ref.d.size()) << form;
        EXPECT_LE((d - ref.d).norm(), 1e-9 * ref.d.norm()) << form << " mu " << mu;
        // The parameter without a derivative does not move.
        EXPECT_EQ(d[p.vars.activeIndex[p.vars.idxIntrinsic(0) + 1]], 0.0) << form;
    }
    // Evaluating again (the next iteration) starts from zero.
    Eigen::VectorXd again;
    normal.evaluate(p.vars, p.eqs, residual, again, nullptr);
    EXPECT_EQ(again, g) << form;
}

} // namespace

TEST(BundlerExtNormalEquations, BothFormsGiveTheStepOfTheDampedNormalEquations)
{
    for (Adjusted adjusted : {Adjusted::Mixed, Adjusted::NoTarget, Adjusted::OnlyTargets}) {
        SCOPED_TRACE(static_cast<int>(adjusted));
        const MixedProblem p(adjusted);
        ASSERT_TRUE(ReducedNormalEquationsExt::suits(p.vars));
        ReducedNormalEquationsExt reduced(p.vars);
        expectLikeReference(reduced, p, "targets eliminated");
        SparseNormalEquationsExt sparse(p.vars, p.eqs);
        expectLikeReference(sparse, p, "sparse");
    }
}
