// The compensation's refinement as the library runs it (Eigen's unsupported
// LevenbergMarquardt over a forward-difference NumericalDiff, with the
// compensation's settings), the reference the solver is checked and
// measured against, and the solver's inputs taken from a simulated frame.
#pragma once

#include <cmath>
#include <vector>

#include <Eigen/Core>
#include <unsupported/Eigen/NonLinearOptimization>
#include <unsupported/Eigen/NumericalDiff>

#include "src/Reconstruction/Similarity2D.h"
#include "src/Reconstruction/WavelengthCompensationFit.h"
#include "tests/support/ReconstructionFixture.h"

namespace recon_test {

using CompInfo = WavelengthCompensationFit::WavelengthCompInfo;

// The residuals p'(A_i) - B_i as the library's solver takes them.
struct LibraryResiduals {
    using Scalar = double;
    using InputType = Eigen::VectorXd;
    using ValueType = Eigen::VectorXd;
    using JacobianType = Eigen::MatrixXd;
    enum { InputsAtCompileTime = Eigen::Dynamic, ValuesAtCompileTime = Eigen::Dynamic };

    const WavelengthCompensationFit* model;
    const std::vector<cv::Point2f>* targets;

    int inputs() const { return 4; }
    int values() const { return static_cast<int>(2 * targets->size()); }
    int operator()(const Eigen::VectorXd& x, Eigen::VectorXd& f) const
    {
        CompInfo info;
        info.translation[0] = x[0];
        info.translation[1] = x[1];
        info.setRotation(x[2]);
        info.scale = x[3];
        for (std::size_t i = 0; i < targets->size(); ++i) {
            const cv::Point2d p = model->apply(i, info);
            f[static_cast<Eigen::Index>(2 * i)] = p.x - (*targets)[i].x;
            f[static_cast<Eigen::Index>(2 * i + 1)] = p.y - (*targets)[i].y;
        }
        return 0;
    }
};

// Eigen's unsupported LevenbergMarquardt over a forward-difference
// NumericalDiff with the compensation's settings.
inline CompInfo libraryFit(const WavelengthCompensationFit& model, const std::vector<cv::Point2f>& targets,
                           const CompInfo& initial, const WavelengthCompensationFit::FitParams& params)
{
    LibraryResiduals residuals{&model, &targets};
    Eigen::NumericalDiff<LibraryResiduals, Eigen::Forward> numDiff(residuals, params.numDiffDelta);
    Eigen::LevenbergMarquardt<Eigen::NumericalDiff<LibraryResiduals, Eigen::Forward>> lm(numDiff);
    lm.parameters.factor = 100.0;
    lm.parameters.maxfev = params.maxFev;
    lm.parameters.ftol = std::sqrt(Eigen::NumTraits<double>::epsilon());
    lm.parameters.xtol = params.xtol;
    lm.parameters.gtol = 0.0;
    Eigen::VectorXd x(4);
    x << initial.translation[0], initial.translation[1], initial.rotation, initial.scale;
    lm.minimize(x);
    CompInfo out;
    out.translation[0] = x[0];
    out.translation[1] = x[1];
    out.setRotation(x[2]);
    out.scale = x[3];
    return out;
}

// The beams of a frame's triangulated points, their uncompensated
// coordinates (A) and the projections of the points into the projector (B),
// the way a re-estimation takes them.
struct Correspondences {
    std::vector<cv::Point2f> uncompensated; // every beam
    std::vector<int> beams;
    std::vector<cv::Point2f> targets;
};

inline Correspondences correspondencesOf(const recon_test::Frame& frame)
{
    auto r = world().makeReconstructor();
    std::vector<cv::Point3f> pts;
    std::vector<std::int32_t> flags;
    r.triangulatePoints(frame.dots0, frame.dots1, pts, flags, true);
    r.resetPattern();
    std::vector<cv::Vec4f> errors;
    r.getProjectionError(errors, 2);
    Correspondences c;
    r.get_coordinatesPro0(c.uncompensated);
    for (std::size_t i = 0; i < errors.size(); ++i) {
        c.beams.push_back(r.getTripleCorrespondences()[r.getUsedCorrespondence(static_cast<int>(i))].idx2);
        c.targets.emplace_back(errors[i][2], errors[i][3]);
    }
    return c;
}

inline CompInfo umeyamaStart(const WavelengthCompensationFit& model, const std::vector<cv::Point2f>& targets)
{
    std::vector<cv::Point2d> a, b;
    for (std::size_t i = 0; i < model.size(); ++i) {
        a.push_back(model.point(i));
        b.emplace_back(targets[i]);
    }
    const Eigen::Matrix3d M = similarity2D(a, b);
    CompInfo info;
    info.scale = std::hypot(M(0, 0), M(1, 0));
    info.setRotation(std::atan2(M(1, 0), M(0, 0)));
    info.translation[0] = M(0, 2);
    info.translation[1] = M(1, 2);
    return info;
}

} // namespace recon_test
