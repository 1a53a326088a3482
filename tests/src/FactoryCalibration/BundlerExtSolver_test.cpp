// Stop codes and damping of the extended bundle's solver on tiny problems.
// The fixture is linear: 3-D equations X = Rf Re P + te + tf of one frame
// whose translation alone is adjusted (the Jacobian is the identity per
// equation), so each code's condition can be set up exactly.
#include "src/FactoryCalibration/BundlerExt.h"

#include "TamLib/Models.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Tamv6m2p4i30t0;

namespace {

constexpr double kMax = std::numeric_limits<double>::max();

// One intrinsic set, one identity extrinsic set, two frames, two targets;
// frame 0's translation active. `offsets` (3 per equation) are added to the
// model values of equations of frame 0 and target 0 (3-D) to make `values`.
struct LinearProblem {
    VariablesExt vars;
    EquationsExt eqs;

    explicit LinearProblem(const std::vector<Eigen::Vector3d>& offsets)
    {
        vars.resize(1, 1, 2, 2);
        vars.params.head<5>() << 100.0, 0.0, 0.0, 1.0, 0.0;
        for (int b = 0; b < 3; ++b) vars.params.segment<4>(vars.idxExtrinsic(b) + 6) << 1.0, 0.0, 0.0, 0.0;
        vars.params.segment<3>(vars.idxTarget(0)) << 0.1, 0.2, 0.5;
        vars.params.segment<3>(vars.idxTarget(1)) << -0.1, 0.0, 0.6;
        for (int i = 0; i < 3; ++i) vars.activeIndex[vars.idxFrame(0) + 3 + i] = i;
        const int m = static_cast<int>(offsets.size());
        eqs.intrinsicIdx = Eigen::VectorXi::Constant(m, -1);
        eqs.extrinsicIdx = Eigen::VectorXi::Zero(m);
        eqs.frameIdx = Eigen::VectorXi::Zero(m);
        eqs.targetIdx = Eigen::VectorXi::Zero(m);
        eqs.values = Eigen::VectorXd::Zero(3 * m);
        eqs.weights = Eigen::VectorXd::Ones(3 * m);
        const Eigen::VectorXd f = eqs.estimates(vars);
        for (int n = 0; n < m; ++n) eqs.values.segment<3>(3 * n) = f.segment<3>(3 * n) + offsets[n];
    }
};

int logLinesWith(const wchar_t* text)
{
    int n = 0;
    for (const auto& line : Tam::Models::logLines()) n += line.text.view().find(text) != std::wstring::npos;
    return n;
}

} // namespace

TEST(BundlerExtSolver, NothingToAdjustReturnsCodeOneUntouched)
{
    struct Case {
        const char* what;
        bool fixAll;
        bool noEquations;
    } cases[] = {{"every parameter fixed", true, false}, {"no equations", false, true}, {"both", true, true}};
    for (const Case& c : cases) {
        LinearProblem p({{0.01, 0.0, 0.0}});
        if (c.fixAll) p.vars.activeIndex.setConstant(-1);
        if (c.noEquations) p.eqs = EquationsExt();
        const VariablesExt before = p.vars;
        Tam::Models::clearLog();
        const ResultExt r = BundlerExt().bundle(p.vars, p.eqs);
        EXPECT_EQ(r.code, 1) << c.what;
        EXPECT_EQ(r.iterations, 0) << c.what;
        EXPECT_EQ(r.initialRms, kMax) << c.what;
        EXPECT_EQ(r.finalRms, kMax) << c.what;
        EXPECT_EQ(p.vars.params, before.params) << c.what;
        EXPECT_EQ(logLinesWith(L"final RMS"), 0) << c.what;
    }
}

TEST(BundlerExtSolver, StopCodes)
{
    struct Case {
        const char* what;
        std::vector<Eigen::Vector3d> offsets;
        int maxIterations;
        bool pushOutsideBall; // an unobserved frame's increment outside the unit ball
        std::vector<int> codes;
        int iterations; // -1: not checked
        bool logged;
    } cases[] = {
        {"no iterations allowed", {{0.01, 0, 0}}, 0, false, {2}, 0, true},
        {"one iteration of a converging problem", {{0.01, 0.02, 0}}, 1, false, {2}, 1, true},
        {"residuals zero at the start", {{0, 0, 0}, {0, 0, 0}}, 100, false, {8}, 0, true},
        {"residuals cancel: the gradient vanishes", {{0.01, -0.02, 0.03}, {-0.01, 0.02, -0.03}}, 100, false, {4}, 1,
         true},
        {"a linear problem converges to a tiny step", {{0.01, 0.02, -0.01}, {0.03, 0.0, 0.01}}, 100, false, {5, 7}, -1,
         true},
        {"no step fits the unit ball: the damping runs away", {{1e5, 0, 0}}, 100, true, {3}, 1, true},
        {"a huge step", {{1e8, 0, 0}}, 100, false, {6}, 0, false},
    };
    for (const Case& c : cases) {
        LinearProblem p(c.offsets);
        if (c.pushOutsideBall) {
            const int v = p.vars.idxFrame(1);
            p.vars.params.segment<3>(v) << 1.5, 0.0, 0.0;
            for (int i = 0; i < 3; ++i) p.vars.activeIndex[v + i] = 3 + i;
        }
        BundlerExt b;
        b.maxIterations = c.maxIterations;
        Tam::Models::clearLog();
        const VariablesExt before = p.vars;
        const ResultExt r = b.bundle(p.vars, p.eqs);
        bool known = false;
        for (int code : c.codes) known = known || r.code == code;
        EXPECT_TRUE(known) << c.what << ": " << r;
        if (c.iterations >= 0) {
            EXPECT_EQ(r.iterations, c.iterations) << c.what << ": " << r;
        }
        EXPECT_EQ(logLinesWith(L"final RMS"), c.logged ? 1 : 0) << c.what;
        if (r.code == 3 || r.code == 4 || r.code == 6 || r.code == 8) {
            EXPECT_EQ(p.vars.params, before.params) << c.what; // nothing accepted
        }
    }
}

TEST(BundlerExtSolver, ErrorFieldsHoldWeightedSumsOfSquares)
{
    // Zero residuals: both fields 0.
    LinearProblem zero({{0, 0, 0}});
    const ResultExt r0 = BundlerExt().bundle(zero.vars, zero.eqs);
    EXPECT_EQ(r0.code, 8);
    EXPECT_EQ(r0.initialRms, 0.0);
    EXPECT_EQ(r0.finalRms, 0.0);

    // Offsets (0.01, 0.02, 0) and weights 2: E = 4 (0.01^2 + 0.02^2) = 0.002 at the start.
    LinearProblem p({{0.01, 0.02, 0.0}});
    p.eqs.weights.setConstant(2.0);
    BundlerExt b;
    b.maxIterations = 1;
    const ResultExt r1 = b.bundle(p.vars, p.eqs);
    EXPECT_NEAR(r1.initialRms, 0.002, 1e-15);
    // After code 2 the final field is the error before the last accepted step.
    EXPECT_EQ(r1.code, 2);
    EXPECT_EQ(r1.finalRms, r1.initialRms);
    const Eigen::VectorXd f = p.eqs.estimates(p.vars);
    EXPECT_LT((p.eqs.values - f).squaredNorm() * 4.0, r1.finalRms);

    // Run to the end: one linear solve leaves at most a damped remainder.
    LinearProblem q({{0.01, 0.02, 0.0}});
    const ResultExt r2 = BundlerExt().bundle(q.vars, q.eqs);
    EXPECT_LT((q.eqs.values - q.eqs.estimates(q.vars)).norm(), 1e-9);
    EXPECT_GT(r2.iterations, 0);
}

TEST(BundlerExtSolver, DampingScaleAfterAnAcceptedStep)
{
    struct Case {
        double rho, scale;
    } cases[] = {
        {0.5, 1.0}, {0.0, 2.0}, {1e-9, 2.0 - 6e-9}, {1.0, 0.333}, {0.94, 0.333}, {0.9, 1.0 - 0.512}, {0.75, 0.875},
    };
    for (const Case& c : cases) EXPECT_NEAR(BundlerExt::dampingScale(c.rho), c.scale, 1e-12) << c.rho;
}

TEST(BundlerExtSolver, LowWeightedRowsStillGiveAGaussNewtonStep)
{
    // Two 3-D equations on the same point pull towards +0.01 and -0.01 along
    // x with weights 1 and 0.1: the weighted optimum is at
    // (1 * 0.01 - 0.01 * 0.01) / 1.01 (squared weights), which a right-hand
    // side with the weights applied once would miss.
    LinearProblem p({{0.01, 0.0, 0.0}, {-0.01, 0.0, 0.0}});
    p.eqs.weights.segment<3>(3).setConstant(0.1);
    const double x0 = p.vars.params[p.vars.idxFrame(0) + 3];
    BundlerExt().bundle(p.vars, p.eqs);
    const double expected = (0.01 - 0.01 * 0.01) / 1.01;
    EXPECT_NEAR(p.vars.params[p.vars.idxFrame(0) + 3] - x0, expected, 1e-9);
}
