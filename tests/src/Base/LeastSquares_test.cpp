#include "src/Base/LeastSquares.h"
#include "src/Base/StepBoundNormal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#ifdef KYR_HAVE_CERES
#include <ceres/ceres.h>
#endif

namespace {

using LeastSquares::DampingRule;
using LeastSquares::Termination;

// y = a exp(b t) + c on fixed samples with a fixed disturbance: a minimum that
// only a solver finds, with three parameters.
struct Samples {
    std::vector<double> t, y;
    Samples()
    {
        for (int i = 0; i < 40; ++i) {
            const double ti = 0.05 * i;
            t.push_back(ti);
            y.push_back(2.0 * std::exp(-1.3 * ti) + 0.5 + 0.01 * std::sin(7.0 * i));
        }
    }
};

class ExponentialFit : public LeastSquares::Problem {
public:
    explicit ExponentialFit(const Samples& s, bool analytic = false) : m_s(s), m_analytic(analytic) {}
    int parameters() const override { return 3; }
    int residuals() const override { return static_cast<int>(m_s.t.size()); }
    bool evaluate(const Eigen::VectorXd& x, Eigen::VectorXd& r) const override
    {
        for (int i = 0; i < residuals(); ++i)
            r[i] = x[0] * std::exp(x[1] * m_s.t[i]) + x[2] - m_s.y[i];
        return true;
    }
    bool hasJacobian() const override { return m_analytic; }
    bool jacobian(const Eigen::VectorXd& x, Eigen::MatrixXd& J) const override
    {
        for (int i = 0; i < residuals(); ++i) {
            const double e = std::exp(x[1] * m_s.t[i]);
            J(i, 0) = e;
            J(i, 1) = x[0] * m_s.t[i] * e;
            J(i, 2) = 1.0;
        }
        return true;
    }

private:
    const Samples& m_s;
    bool m_analytic;
};

// The same fit on its normal equations, for the fixed-size StepBound rule.
class ExponentialNormal : public LeastSquares::StepBoundNormalProblem<3> {
public:
    explicit ExponentialNormal(const Samples& s) : m_fit(s, true), m_r(s.t.size()), m_trial(s.t.size()) {}
    double evaluateTrial(const Vector& x) override
    {
        (void)m_fit.evaluate(Eigen::VectorXd(x), m_trial);
        return m_trial.norm();
    }
    void acceptTrial() override { m_r.swap(m_trial); }
    void normalEquations(const Vector& x, Matrix& JtJ, Vector& Jtf) const override
    {
        Eigen::MatrixXd J(m_fit.residuals(), 3);
        (void)m_fit.jacobian(Eigen::VectorXd(x), J);
        JtJ = J.transpose() * J;
        Jtf = J.transpose() * m_r;
    }

private:
    ExponentialFit m_fit;
    Eigen::VectorXd m_r, m_trial;
};

// Rosenbrock's valley as residuals (10 (y - x^2), 1 - x): minimum 0 at (1, 1).
class Rosenbrock : public LeastSquares::Problem {
public:
    int parameters() const override { return 2; }
    int residuals() const override { return 2; }
    bool evaluate(const Eigen::VectorXd& x, Eigen::VectorXd& r) const override
    {
        r[0] = 10.0 * (x[1] - x[0] * x[0]);
        r[1] = 1.0 - x[0];
        return true;
    }
};

// Residuals that are not finite, or that cannot be formed.
class Broken : public LeastSquares::Problem {
public:
    enum class Fault { NotFinite, Refused, TooFewResiduals };
    explicit Broken(Fault f) : m_fault(f) {}
    int parameters() const override { return 2; }
    int residuals() const override { return m_fault == Fault::TooFewResiduals ? 1 : 2; }
    bool evaluate(const Eigen::VectorXd& x, Eigen::VectorXd& r) const override
    {
        r.setConstant(m_fault == Fault::NotFinite ? std::numeric_limits<double>::quiet_NaN() : x.sum());
        return m_fault != Fault::Refused;
    }

private:
    Fault m_fault;
};

#ifdef KYR_HAVE_CERES
struct ExponentialResidual {
    double t, y;
    template <typename T>
    bool operator()(const T* x, T* r) const
    {
        r[0] = x[0] * ceres::exp(x[1] * T(t)) + x[2] - T(y);
        return true;
    }
};

// Ceres' own Levenberg-Marquardt with tight tolerances: the reference minimum.
Eigen::Vector3d ceresMinimum(const Samples& s, double& cost)
{
    Eigen::Vector3d x(1.0, -0.5, 0.0);
    ceres::Problem problem;
    for (std::size_t i = 0; i < s.t.size(); ++i)
        problem.AddResidualBlock(
            new ceres::AutoDiffCostFunction<ExponentialResidual, 1, 3>(new ExponentialResidual{s.t[i], s.y[i]}),
            nullptr, x.data());
    ceres::Solver::Options options;
    options.function_tolerance = 1e-15;
    options.parameter_tolerance = 1e-15;
    options.gradient_tolerance = 1e-15;
    options.max_num_iterations = 500;
    ceres::Solver::Summary summary;
    ceres::Solve(options, &problem, &summary);
    EXPECT_TRUE(summary.IsSolutionUsable());
    cost = summary.final_cost;
    return x;
}
#endif

TEST(LeastSquares, MinimumAgreesWithCeresInEachRule)
{
#ifndef KYR_HAVE_CERES
    GTEST_SKIP() << "Ceres is not installed";
#else
    const Samples samples;
    double ceresCost = 0.0;
    const Eigen::Vector3d reference = ceresMinimum(samples, ceresCost);
    struct Case {
        const char* name;
        DampingRule rule;
        bool analytic;
    };
    for (const Case& c : {Case{"step bound, differences", DampingRule::StepBound, false},
                          Case{"step bound, Jacobian", DampingRule::StepBound, true},
                          Case{"Nielsen, differences", DampingRule::Nielsen, false},
                          Case{"Nielsen, Jacobian", DampingRule::Nielsen, true}}) {
        ExponentialFit fit(samples, c.analytic);
        LeastSquares::Options options;
        options.dampingRule = c.rule;
        options.maxEvaluations = 2000;
        Eigen::VectorXd x(3);
        x << 1.0, -0.5, 0.0;
        const LeastSquares::Summary s = LeastSquares::solve(fit, x, options);
        EXPECT_TRUE(LeastSquares::converged(s.termination)) << c.name << ": " << terminationText(s.termination);
        EXPECT_GT(s.iterations, 0) << c.name;
        EXPECT_GT(s.initialCost, 100.0 * s.finalCost) << c.name;
        EXPECT_NEAR(s.finalCost, ceresCost, 1e-9 * ceresCost + 1e-15) << c.name;
        EXPECT_LT((x - reference).cwiseAbs().maxCoeff(), 1e-5) << c.name << ": " << x.transpose();
    }
    ExponentialNormal normal(samples);
    Eigen::Vector3d x(1.0, -0.5, 0.0);
    LeastSquares::Options options;
    options.maxEvaluations = 2000;
    const LeastSquares::Summary s = LeastSquares::solveStepBoundNormal(normal, x, options);
    EXPECT_TRUE(LeastSquares::converged(s.termination)) << "step bound, normal equations: " << terminationText(s.termination);
    EXPECT_NEAR(s.finalCost, ceresCost, 1e-9 * ceresCost + 1e-15);
    EXPECT_LT((x - reference).cwiseAbs().maxCoeff(), 1e-5) << x.transpose();
    Eigen::Vector3d notFinite(std::nan(""), 0.0, 0.0);
    EXPECT_EQ(LeastSquares::solveStepBoundNormal(normal, notFinite, options).termination, Termination::NonFiniteCost);
#endif
}

TEST(LeastSquares, TerminationReasons)
{
    struct Case {
        std::string name;
        LeastSquares::Problem* problem;
        LeastSquares::Options options;
        Termination expected;
        bool startKept; // x unchanged
    };
    Rosenbrock valley;
    Broken notFinite(Broken::Fault::NotFinite), refused(Broken::Fault::Refused),
        tooFew(Broken::Fault::TooFewResiduals);
    LeastSquares::Options oneIteration, threeEvaluations, nielsen, nielsenOneIteration, badTolerance;
    oneIteration.maxIterations = 1;
    threeEvaluations.maxEvaluations = 3;
    nielsen.dampingRule = DampingRule::Nielsen;
    nielsen.maxEvaluations = 2000;
    nielsenOneIteration = nielsen;
    nielsenOneIteration.maxIterations = 1;
    badTolerance.functionTolerance = -1.0;
    const std::vector<Case> cases = {
        {"valley, step bound", &valley, LeastSquares::Options{}, Termination::Converged, false},
        {"valley, Nielsen", &valley, nielsen, Termination::Converged, false},
        {"one iteration", &valley, oneIteration, Termination::MaxIterations, false},
        {"one Nielsen iteration", &valley, nielsenOneIteration, Termination::MaxIterations, false},
        {"three evaluations", &valley, threeEvaluations, Termination::MaxEvaluations, false},
        {"cost not finite", &notFinite, LeastSquares::Options{}, Termination::NonFiniteCost, true},
        {"cost not finite, Nielsen", &notFinite, nielsen, Termination::NonFiniteCost, true},
        {"residuals refused", &refused, LeastSquares::Options{}, Termination::StoppedByProblem, true},
        {"fewer residuals than parameters", &tooFew, LeastSquares::Options{}, Termination::InvalidInput, true},
        {"negative tolerance", &valley, badTolerance, Termination::InvalidInput, true},
    };
    for (const Case& c : cases) {
        Eigen::VectorXd x(2);
        x << -1.2, 1.0;
        const LeastSquares::Summary s = LeastSquares::solve(*c.problem, x, c.options);
        // A minimum of cost 0 may end on the step test as well as on the reduction test.
        if (c.expected == Termination::Converged) {
            EXPECT_TRUE(LeastSquares::converged(s.termination)) << c.name << ": " << terminationText(s.termination);
            EXPECT_LT((x - Eigen::Vector2d(1.0, 1.0)).norm(), 1e-6) << c.name << ": " << x.transpose();
        } else {
            EXPECT_EQ(s.termination, c.expected) << c.name << ": " << terminationText(s.termination);
        }
        if (c.startKept) {
            EXPECT_EQ(x, Eigen::Vector2d(-1.2, 1.0)) << c.name;
        }
        if (c.expected == Termination::MaxIterations) {
            EXPECT_EQ(s.iterations, 1) << c.name;
        }
        EXPECT_EQ(LeastSquares::failed(s.termination),
                  c.expected != Termination::Converged && c.expected != Termination::MaxIterations &&
                      c.expected != Termination::MaxEvaluations)
            << c.name;
    }
}

// A problem that re-weights after each iteration continues from the norm it gives.
TEST(LeastSquares, AfterIterationNormIsTakenOver)
{
    class Reweighted : public Rosenbrock {
    public:
        void started(const Eigen::VectorXd&) override { ++starts; }
        std::optional<double> afterIteration(Eigen::VectorXd& x) override
        {
            ++iterations;
            Eigen::VectorXd r(2);
            (void)evaluate(x, r);
            return r.norm();
        }
        int starts = 0, iterations = 0;
    } problem;
    Eigen::VectorXd x(2);
    x << -1.2, 1.0;
    const LeastSquares::Summary s = LeastSquares::solve(problem, x, LeastSquares::Options{});
    EXPECT_EQ(problem.starts, 1);
    EXPECT_EQ(problem.iterations, s.iterations);
    EXPECT_TRUE(LeastSquares::converged(s.termination));
    EXPECT_LT((x - Eigen::Vector2d(1.0, 1.0)).norm(), 1e-6);
}

} // namespace
