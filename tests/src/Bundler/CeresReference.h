// The same model solved by Ceres, for comparison only.
#pragma once

#ifdef KYR_HAVE_CERES

#include <ceres/ceres.h>

#include "tests/src/Bundler/SyntheticBundle.h"

namespace kyrtest {

// Gives Ceres the bundle problem of a SyntheticBundle, so its result can be compared with another
// solver's. solveWithCeres adds one residual block per observation, holds the leading fixed frames
// and targets constant, and refines b.parameters in place. That array holds six numbers per frame,
// then three per target. A frame's first three are the vector part of a small rotation applied on
// top of its stored reference quaternion, the last three its translation.
struct CeresObservation {
    CeresObservation(const double* q, const double* y, bool is3d) : is3d(is3d)
    {
        for (int i = 0; i < 4; ++i) {
            qRef[i] = q[i];
        }
        // All three values are copied even for a 2-D observation, so y must have three readable
        // elements.
        for (int i = 0; i < 3; ++i) {
            value[i] = y[i];
        }
    }

    template <typename T>
    bool operator()(const T* pose, const T* X, T* r) const
    {
        const T n2 = pose[0] * pose[0] + pose[1] * pose[1] + pose[2] * pose[2];
        // The scalar part is rebuilt from the unit length and taken as non-negative. A zero vector
        // part gives w = 1 and thus exactly qRef; a squared length above 1 has no real root.
        const T w = ceres::sqrt(T(1.0) - n2);
        // q = (w, rho) ⊗ qRef
        const T a0 = w, a1 = pose[0], a2 = pose[1], a3 = pose[2];
        // The reference stays a plain double because it is constant: no derivatives are carried
        // for it.
        const double b0 = qRef[0], b1 = qRef[1], b2 = qRef[2], b3 = qRef[3];
        const T q0 = a0 * b0 - a1 * b1 - a2 * b2 - a3 * b3;
        const T q1 = a0 * b1 + a1 * b0 + a2 * b3 - a3 * b2;
        const T q2 = a0 * b2 - a1 * b3 + a2 * b0 + a3 * b1;
        const T q3 = a0 * b3 + a1 * b2 - a2 * b1 + a3 * b0;
        // C = R(q) * X + t. This form of the matrix is a pure rotation just for a unit q, so qRef
        // must have length 1.
        const T C0 = (q0 * q0 + q1 * q1 - q2 * q2 - q3 * q3) * X[0] + T(2.0) * (q1 * q2 - q0 * q3) * X[1] +
                     T(2.0) * (q1 * q3 + q0 * q2) * X[2] + pose[3];
        const T C1 = T(2.0) * (q1 * q2 + q0 * q3) * X[0] + (q0 * q0 - q1 * q1 + q2 * q2 - q3 * q3) * X[1] +
                     T(2.0) * (q2 * q3 - q0 * q1) * X[2] + pose[4];
        const T C2 = T(2.0) * (q1 * q3 - q0 * q2) * X[0] + T(2.0) * (q2 * q3 + q0 * q1) * X[1] +
                     (q0 * q0 - q1 * q1 - q2 * q2 + q3 * q3) * X[2] + pose[5];
        // The number of residuals written must match the 3 or 2 given to AutoDiffCostFunction in
        // solveWithCeres.
        if (is3d) {
            r[0] = T(value[0]) - C0;
            r[1] = T(value[1]) - C1;
            r[2] = T(value[2]) - C2;
        } else {
            // A point C = (1, 2, 5) projects to (2, 4). C2 = 0 would divide by zero.
            r[0] = T(value[0]) - T(10.0) * C0 / C2;
            r[1] = T(value[1]) - T(10.0) * C1 / C2;
        }
        return true;
    }

    double qRef[4];
    double value[3];
    bool is3d;
};

// Solves the problem's parameters in place; returns the final sum of squared
// residuals (twice Ceres' cost).
inline double solveWithCeres(SyntheticBundle& b, bool sparse, int threads, int maxIterations,
                             ceres::Solver::Summary* summaryOut = nullptr)
{
    ceres::Problem problem;
    const int F = b.opt.frames;
    // Ceres keeps these raw addresses, so the vector must not be resized before Solve returns.
    double* p = b.parameters.data();
    for (const Observation& ob : b.observations) {
        // No delete is needed: the cost function owns the functor, and the problem owns the cost
        // function by default.
        CeresObservation* f = new CeresObservation(&b.quaternions[4 * ob.frame], ob.value, ob.is3d);
        ceres::CostFunction* cost =
            ob.is3d ? static_cast<ceres::CostFunction*>(new ceres::AutoDiffCostFunction<CeresObservation, 3, 6, 3>(f))
                    : static_cast<ceres::CostFunction*>(new ceres::AutoDiffCostFunction<CeresObservation, 2, 6, 3>(f));
        // With 5 frames, target 2 starts at 6 * 5 + 3 * 2 = 36.
        problem.AddResidualBlock(cost, nullptr, p + 6 * ob.frame, p + 6 * F + 3 * ob.target);
    }
    for (int i = 0; i < b.opt.fixedFrames; ++i) {
        // A frame without observations was not added to the problem, and Ceres aborts when asked
        // to fix an unknown block.
        if (problem.HasParameterBlock(p + 6 * i)) {
            problem.SetParameterBlockConstant(p + 6 * i);
        }
    }
    for (int j = 0; j < b.opt.fixedTargets; ++j) {
        if (problem.HasParameterBlock(p + 6 * F + 3 * j)) {
            problem.SetParameterBlockConstant(p + 6 * F + 3 * j);
        }
    }
    ceres::Solver::Options options;
    options.linear_solver_type = sparse ? ceres::SPARSE_SCHUR : ceres::DENSE_SCHUR;
    options.trust_region_strategy_type = ceres::LEVENBERG_MARQUARDT;
    options.max_num_iterations = maxIterations;
    options.num_threads = threads;
    options.function_tolerance = 1e-12;
    options.gradient_tolerance = 1e-14;
    options.parameter_tolerance = 1e-12;
    options.logging_type = ceres::SILENT;
    ceres::Solver::Summary summary;
    ceres::Solve(options, &problem, &summary);
    if (summaryOut) {
        *summaryOut = summary;
    }
    return 2.0 * summary.final_cost;
}

} // namespace kyrtest

#endif
