// The refinement's four-parameter line model as a Ceres cost, for comparing
// the refinement with a Ceres fit (tests and benchmark).
#pragma once

#include "src/Tracking/NonLinearLineOpt.h"

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <ceres/ceres.h>

namespace line_test {

// The same model: X = O + a u + b w, d = R (cos phi sin theta, sin phi sin theta, cos theta),
// residuals the length-weighted signed distances of the end points.
struct EndpointDistances {
    Eigen::Matrix<double, 3, 4> P;
    Kyr::Edges::LineSeg2d s;
    double weight;
    Eigen::Vector3d O, u, w;
    Eigen::Matrix3d R;
    template <typename T>
    bool operator()(const T* x, T* r) const
    {
        using V3 = Eigen::Matrix<T, 3, 1>;
        const V3 X1 = O.cast<T>() + x[0] * u.cast<T>() + x[1] * w.cast<T>();
        const V3 e(cos(x[3]) * sin(x[2]), sin(x[3]) * sin(x[2]), cos(x[2]));
        const V3 X2 = X1 + R.cast<T>() * e;
        const Eigen::Matrix<T, 3, 4> Pt = P.cast<T>();
        const V3 x1 = Pt.template leftCols<3>() * X1 + Pt.col(3), x2 = Pt.template leftCols<3>() * X2 + Pt.col(3);
        const V3 l = x1.cross(x2);
        const T n = sqrt(l[0] * l[0] + l[1] * l[1]);
        r[0] = T(weight) * (l[0] * T(s.x1) + l[1] * T(s.y1) + l[2]) / n;
        r[1] = T(weight) * (l[0] * T(s.x2) + l[1] * T(s.y2) + l[2]) / n;
        return true;
    }
};

// Fits x (in the parameters of `f`, whose reference frame the fit reads
// through its accessors) with Ceres, without robust weights.
inline ceres::Solver::Summary ceresFit(const Kyr::Edges::ProjectionList& P,
                                       const std::vector<Kyr::Edges::LineSeg2d>& segs,
                                       const Kyr::Edges::LineErrorFunction_4params& f, Eigen::VectorXd& x)
{
    const auto at = [](double a, double b, double t, double ph) {
        Eigen::VectorXd v(4);
        v << a, b, t, ph;
        return v;
    };
    const Eigen::Vector3d O = f.getX(at(0, 0, M_PI / 2, 0));
    Eigen::Matrix3d R;
    R.col(0) = f.getDir(at(0, 0, M_PI / 2, 0));
    R.col(1) = f.getDir(at(0, 0, M_PI / 2, M_PI / 2));
    R.col(2) = f.getDir(at(0, 0, 0, 0));
    ceres::Problem problem;
    for (std::size_t i = 0; i < segs.size(); ++i)
        problem.AddResidualBlock(new ceres::AutoDiffCostFunction<EndpointDistances, 2, 4>(new EndpointDistances{
                                     P[i], segs[i], std::sqrt(segs[i].length()), O, f.getX(at(1, 0, M_PI / 2, 0)) - O,
                                     f.getX(at(0, 1, M_PI / 2, 0)) - O, R}),
                                 nullptr, x.data());
    ceres::Solver::Options options;
    options.function_tolerance = 1e-14;
    options.parameter_tolerance = 1e-14;
    options.gradient_tolerance = 1e-16;
    ceres::Solver::Summary summary;
    ceres::Solve(options, &problem, &summary);
    return summary;
}

} // namespace line_test
