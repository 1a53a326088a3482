// The extended calibration bundle's solver against Ceres on the simulator's
// board capture (3 cameras, 32 frames, 11 x 8 targets: 8448 image equations,
// 16896 rows, 468 active parameters) from the same start (cameras 0.5
// degrees and 3 mm off, frames 1 degree and 5 mm). Ceres gets identical
// residuals: the same closed-form model and Jacobian per observation, the
// same parameter blocks (v and t of each pose, X, Y of the targets, camera 0
// and the three anchor targets constant) and one thread, like ours.
//
// Rows: plain least squares (the same objective for both), and the robust
// form: ours reweights by the biweight of the squared residual at every
// iteration; Ceres uses TukeyLoss with the scale of ours' first weighting
// (a^2 = 7 times the mean squared residual of the start). Counters: solver
// iterations, factorisations (ours: of the pose system left when the targets
// are eliminated, one per damping try) or linear solves (Ceres), the final
// unweighted sum of squares sum r^2 over all rows and the cameras' errors
// against the truth.
#include <benchmark/benchmark.h>

#include "src/FactoryCalibration/BundlerExt.h"
#include "src/ProjectionDerivatives/ExtendedCameraModel.h"
#include "tests/src/FactoryCalibration/BundleWorld.h"

#ifdef KYR_HAVE_CERES
#include <ceres/ceres.h>
#endif

using namespace Tamv6m2p4i30t0;

namespace {

struct Problem {
    sim::BundleCapture capture;
    VariablesExt vars;
    EquationsExt eqs;
};

const Problem& s1()
{
    static const Problem p = [] {
        Problem q{sim::makeBundleCapture(), {}, {}};
        kyrtest::buildProblem(q.capture, kyrtest::BundleStart(q.capture), q.vars, q.eqs);
        return q;
    }();
    return p;
}

void cameraCounters(benchmark::State& state, const VariablesExt& vars, const EquationsExt& eqs)
{
    double angle = 0.0, shift = 0.0;
    for (int k = 1; k < 3; ++k) {
        const kyrtest::PoseError e = kyrtest::blockError(vars, vars.idxExtrinsic(k), s1().capture.extrinsics[k]);
        angle = std::max(angle, e.angle);
        shift = std::max(shift, e.shift);
    }
    state.counters["camRotErrRad"] = angle;
    state.counters["camShiftErrMm"] = 1e3 * shift;
    state.counters["sumSquares"] = (eqs.values - eqs.estimates(vars)).squaredNorm();
}

void BM_BundlerExt(benchmark::State& state)
{
    const bool robust = state.range(0) != 0;
    ResultExt r;
    BundleStatsExt stats;
    VariablesExt vars;
    EquationsExt eqs;
    for (auto _ : state) {
        state.PauseTiming();
        vars = s1().vars;
        eqs = s1().eqs;
        BundlerExt b;
        b.robustWeighting = robust;
        state.ResumeTiming();
        r = b.bundle(vars, eqs, &stats);
    }
    state.counters["iterations"] = r.iterations;
    state.counters["code"] = r.code;
    state.counters["factorizations"] = stats.factorizations;
    state.counters["symbolic"] = stats.symbolicAnalyses;
    cameraCounters(state, vars, s1().eqs);
}
BENCHMARK(BM_BundlerExt)->ArgName("robust")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

#ifdef KYR_HAVE_CERES

namespace PD = Kyr::ProjectionDerivatives;

// One image equation: residual = model - value, blocks (v, t) of the camera,
// (v, t) of the frame, the target; the reference quaternions and the
// intrinsic set are read from the fixed part of the parameter array.
class ImageEquation final : public ceres::SizedCostFunction<2, 6, 6, 3> {
public:
    ImageEquation(const double* K, const double* qe, const double* qf, double u, double v)
        : m_K(K), m_qe(qe), m_qf(qf), m_value{u, v}
    {
    }

    bool Evaluate(double const* const* p, double* residuals, double** jacobians) const override
    {
        const double *ce = p[0], *cf = p[1], *P = p[2];
        PD::imagePointExt(m_K, ce, m_qe, ce + 3, cf, m_qf, cf + 3, P, residuals);
        residuals[0] -= m_value[0];
        residuals[1] -= m_value[1];
        if (jacobians) {
            double J[30];
            PD::imagePointExtJacobian(m_K, ce, m_qe, ce + 3, cf, m_qf, cf + 3, P, J);
            const int offsets[3] = {0, 6, 12}, widths[3] = {6, 6, 3};
            for (int b = 0; b < 3; ++b)
                if (jacobians[b])
                    for (int r = 0; r < 2; ++r)
                        for (int c = 0; c < widths[b]; ++c) jacobians[b][r * widths[b] + c] = J[2 * (offsets[b] + c) + r];
        }
        return true;
    }

private:
    const double *m_K, *m_qe, *m_qf;
    double m_value[2];
};

void BM_Ceres(benchmark::State& state)
{
    const auto solverType = static_cast<ceres::LinearSolverType>(state.range(0));
    const bool robust = state.range(1) != 0;
    const Problem& s = s1();
    // Tukey's scale from ours' first weighting: 7 times the mean squared residual at the start.
    const Eigen::VectorXd f0 = s.eqs.estimates(s.vars);
    double meanSquare = 0.0;
    for (int n = 0; n < s.eqs.numMeasurements(); ++n) meanSquare += (s.eqs.values - f0).segment<2>(2 * n).squaredNorm();
    meanSquare /= s.eqs.numMeasurements();
    const double tukeyA = std::sqrt(7.0 * std::max(meanSquare, 1e-8));

    ceres::Solver::Summary summary;
    VariablesExt vars;
    for (auto _ : state) {
        state.PauseTiming();
        vars = s.vars;
        double* p = vars.params.data();
        ceres::Problem::Options po;
        po.loss_function_ownership = ceres::DO_NOT_TAKE_OWNERSHIP;
        ceres::TukeyLoss tukey(tukeyA);
        ceres::Problem problem(po);
        for (int n = 0; n < s.eqs.numMeasurements(); ++n) {
            const int e = vars.idxExtrinsic(s.eqs.extrinsicIdx[n]), k = vars.idxFrame(s.eqs.frameIdx[n]),
                      j = vars.idxTarget(s.eqs.targetIdx[n]);
            problem.AddResidualBlock(new ImageEquation(p, p + e + 6, p + k + 6, s.eqs.values[2 * n], s.eqs.values[2 * n + 1]),
                                     robust ? &tukey : nullptr, p + e, p + k, p + j);
        }
        problem.SetParameterBlockConstant(p + vars.idxExtrinsic(0));
        for (int j = 0; j < vars.numTargets; ++j) {
            double* P = p + vars.idxTarget(j);
            if (vars.activeIndex[vars.idxTarget(j)] < 0)
                problem.SetParameterBlockConstant(P);
            else
                problem.SetManifold(P, new ceres::SubsetManifold(3, {2}));
        }
        ceres::Solver::Options o;
        o.linear_solver_type = solverType;
        o.num_threads = 1;
        o.max_num_iterations = 100;
        o.function_tolerance = 2e-8; // ours: the root error falls by less than 1e-8
        o.parameter_tolerance = 1e-10;
        o.logging_type = ceres::SILENT;
        state.ResumeTiming();
        ceres::Solve(o, &problem, &summary);
    }
    state.counters["iterations"] = static_cast<double>(summary.iterations.size() - 1);
    state.counters["linearSolves"] = summary.num_linear_solves;
    state.counters["converged"] = summary.termination_type == ceres::CONVERGENCE;
    cameraCounters(state, vars, s.eqs);
}
BENCHMARK(BM_Ceres)
    ->ArgNames({"solver", "robust"})
    ->Args({ceres::SPARSE_NORMAL_CHOLESKY, 0})
    ->Args({ceres::SPARSE_SCHUR, 0})
    ->Args({ceres::SPARSE_NORMAL_CHOLESKY, 1})
    ->Args({ceres::SPARSE_SCHUR, 1})
    ->Unit(benchmark::kMillisecond);

#endif

} // namespace

