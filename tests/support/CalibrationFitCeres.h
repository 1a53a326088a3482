// Ceres on the multi-board fit's residuals: one residual block per used
// observation of a CameraCalibrationFit (same observations, same
// parameter vector and layout), its derivatives by Ceres' own automatic
// differentiation of the same camera model, solved with Ceres' sparse
// Schur solver. The reference for the fit's own solver (tests, benchmarks).
#pragma once

#ifdef KYR_HAVE_CERES

#include "VekCamCal/CameraCalibrationFit.h"

#include <ceres/ceres.h>
#include <ceres/rotation.h>

#include <array>
#include <map>
#include <memory>

namespace fit_ceres {

namespace Tam = Tamv6m2p4i30t0;
using Fit = Tam::CameraCalibrationFit;

struct MarkerResidual {
    double P[3];
    double measured[2];

    template <class T>
    bool operator()(const T* intr, const T* cam, const T* frame, const T* board, T* r) const
    {
        const T p[3] = {T(P[0]), T(P[1]), T(P[2])};
        T w[3], g[3], c[3];
        ceres::AngleAxisRotatePoint(board, p, w);
        for (int i = 0; i < 3; ++i)
            w[i] += board[3 + i];
        ceres::AngleAxisRotatePoint(frame, w, g);
        for (int i = 0; i < 3; ++i)
            g[i] += frame[3 + i];
        ceres::AngleAxisRotatePoint(cam, g, c);
        for (int i = 0; i < 3; ++i)
            c[i] += cam[3 + i];
        const T x = c[0] / c[2], y = c[1] / c[2];
        const T r2 = x * x + y * y;
        const T radial = T(1) + intr[4] * r2 + intr[5] * r2 * r2 + intr[8] * r2 * r2 * r2;
        const T xd = x * radial + T(2) * intr[6] * x * y + intr[7] * (r2 + T(2) * x * x);
        const T yd = y * radial + intr[6] * (r2 + T(2) * y * y) + T(2) * intr[7] * x * y;
        r[0] = intr[0] * xd + intr[2] - T(measured[0]);
        r[1] = intr[1] * yd + intr[3] - T(measured[1]);
        return true;
    }
};

struct Result {
    double sum = 0;        // sum of squared residuals at the end
    int iterations = 0;
    bool converged = false;
};

// Solves from x (updated in place) with the fit's used observations and
// layout; fixed blocks (reference camera, fixed boards) held constant.
inline Result solve(const Fit& fit, const Fit::Cams& cams, const Fit::Boards& boards, Eigen::VectorXd& x, int threads = 1)
{
    ceres::Problem problem;
    std::map<int, std::unique_ptr<std::array<double, 6>>> fixedCams, fixedBoards;
    auto fixedPose = [&problem](std::map<int, std::unique_ptr<std::array<double, 6>>>& store, int key, const Tam::Trafo& T) {
        auto& slot = store[key];
        if (!slot) {
            const cv::Vec3d r = T.rvec();
            slot = std::make_unique<std::array<double, 6>>(std::array<double, 6>{r[0], r[1], r[2], T.t()[0], T.t()[1], T.t()[2]});
            problem.AddParameterBlock(slot->data(), 6);
            problem.SetParameterBlockConstant(slot->data());
        }
        return slot->data();
    };
    const auto& used = fit.usedObservations();
    for (std::size_t i = 0; i < used.size(); ++i) {
        const Tam::Observation& o = *used[i];
        const Fit::Blocks& b = fit.blocks()[i];
        const cv::Point3d* P = boards->marker(o.BoardID(), o.MarkerID());
        const cv::Vec2d m = o.correctedCenter();
        double* cam = b.camera >= 0 ? x.data() + b.camera
                                    : fixedPose(fixedCams, o.CameraID(),
                                                {cams->getCalibration(o.CameraID())->rotation(), cams->getCalibration(o.CameraID())->translation()});
        double* board = b.board >= 0 ? x.data() + b.board : fixedPose(fixedBoards, o.BoardID(), boards->getBoardPosition(o.BoardID()));
        problem.AddResidualBlock(new ceres::AutoDiffCostFunction<MarkerResidual, 2, 9, 6, 6, 6>(
                                     new MarkerResidual{{P->x, P->y, P->z}, {m[0], m[1]}}),
                                 nullptr, x.data() + b.intrinsics, cam, x.data() + b.frame, board);
    }
    ceres::Solver::Options options;
    options.linear_solver_type = ceres::SPARSE_SCHUR;
    options.max_num_iterations = 500;
    options.function_tolerance = 1e-12;
    options.parameter_tolerance = 1e-12;
    options.gradient_tolerance = 1e-14;
    options.num_threads = threads;
    ceres::Solver::Summary summary;
    ceres::Solve(options, &problem, &summary);
    return {2.0 * summary.final_cost, static_cast<int>(summary.iterations.size()), summary.IsSolutionUsable()};
}

} // namespace fit_ceres

#endif
