// Non-linear refinement of an infinite 3-D line against its 2-D observations:
// the signed pixel distances of each observed segment's end points from the
// projected line, over four parameters (a, b, theta, phi) around a reference
// frame that is re-centred when they drift. Eigen's MINPACK-style
// Levenberg-Marquardt is driven one step at a time so that Tukey weights can
// be recomputed between steps; observations whose weight vanishes are marked
// as outliers (LineFeatureFlag::Outlier).
//
// Parameters: X(x) = O + a*u + b*w, d(x) = R*(cos(phi) sin(theta),
// sin(phi) sin(theta), cos(theta)); x = (0, 0, pi/2, 0) is the reference line.
// Residuals are pixels, weighted by the square root of the segment length.
#pragma once

#include "src/Edges/LineSeg2d.h"
#include "src/Tracking/LineGeometry.h"
#include "src/Tracking/VggLinearLineReconstr.h"

#include <Eigen/Core>
#include <Eigen/StdVector>

#include <cstdint>
#include <vector>

namespace Kyr::Edges {

// Functor base in the convention of Eigen's non-linear solvers.
template <typename Scalar_, int NX = Eigen::Dynamic, int NY = Eigen::Dynamic>
struct EgFunctor {
    using Scalar = Scalar_;
    enum { InputsAtCompileTime = NX, ValuesAtCompileTime = NY };
    using InputType = Eigen::Matrix<Scalar, InputsAtCompileTime, 1>;
    using ValueType = Eigen::Matrix<Scalar, ValuesAtCompileTime, 1>;
    using JacobianType = Eigen::Matrix<Scalar, ValuesAtCompileTime, InputsAtCompileTime>;

    EgFunctor() = default;
    EgFunctor(int inputs, int values) : m_inputs(inputs), m_values(values) {}
    int inputs() const { return m_inputs; }
    int values() const { return m_values; }

    int m_inputs = -1;
    int m_values = -1;
};

using ProjectionList = std::vector<Geometry::Matrix34d, Eigen::aligned_allocator<Geometry::Matrix34d>>;

class LineErrorFunction_4params : public EgFunctor<double> {
public:
    // Sets up the reference frame at the line and x = (0, 0, pi/2, 0).
    LineErrorFunction_4params(const ProjectionList& projections, const std::vector<LineSeg2d>& segments,
                              const Eigen::Vector3d& direction, const Eigen::Vector3d& point, Eigen::VectorXd& x,
                              const ReconstructionParams& params);

    // Residuals of the line through X1 and X2; -1 when fewer than 2
    // observations see it as a line. `mask` (when given) marks those that do.
    int operator()(const Eigen::Vector3d& X1, const Eigen::Vector3d& X2, Eigen::VectorXd& residuals, bool robust,
                   std::vector<char>* mask, bool lengthWeights) const;
    int operator()(const Eigen::VectorXd& x, Eigen::VectorXd& residuals, bool robust = true,
                   std::vector<char>* mask = nullptr, bool lengthWeights = true) const;
    int df(const Eigen::VectorXd& x, Eigen::MatrixXd& jacobian) const;

    void calcWeights(const Eigen::VectorXd& x);
    void getOutliers(const Eigen::VectorXd& x, std::vector<int>& out) const;

    Eigen::Vector3d getDir(const Eigen::VectorXd& x) const;
    Eigen::Vector3d getX(const Eigen::VectorXd& x) const;
    Eigen::Vector3d getX2(const Eigen::VectorXd& x) const;
    void reparameterize(const Eigen::Vector3d& point, const Eigen::Vector3d& direction, Eigen::VectorXd& x);
    void reparameterizeIfNecessary(Eigen::VectorXd& x);

    // d/d(a, b, theta, phi) of the signed distance of pixel (u, v) from the
    // normalised image of the line; zero when the line images to a point.
    void gradient_distanceLinePoint(const Eigen::VectorXd& x, const Geometry::Matrix34d& P, double u, double v,
                                    Eigen::RowVector4d& out) const;

    const std::vector<double>& robustWeights() const { return m_robustWeights; }

private:
    bool useRobust(bool robust) const;

    const ReconstructionParams& m_params;
    int m_n;
    const ProjectionList& m_projections;
    const std::vector<LineSeg2d>& m_segments;
    std::vector<double> m_lengthWeights;
    Eigen::Vector3d m_origin = Eigen::Vector3d::Zero();
    Eigen::Vector3d m_u = Eigen::Vector3d::UnitX();
    Eigen::Vector3d m_w = Eigen::Vector3d::UnitY();
    Eigen::Matrix3d m_rotation = Eigen::Matrix3d::Identity();
    std::vector<double> m_robustWeights;
};

class NonLinearLineOpt {
public:
    NonLinearLineOpt(const ReconstructionParams& params, bool postProcessing)
        : m_params(params), m_postProcessing(postProcessing)
    {
    }
    virtual ~NonLinearLineOpt() = default;

    // Refines `line` in place; may set outlier bits on features and
    // LineStatus::ReprojError. False (line unchanged) with fewer than 2
    // observations or inliers, or when the solver cannot start or run.
    bool optimize(const LineFeatureList& features, const LineFrameList& frames, const KyrCamera* camera, Line3d& line,
                  unsigned& status);

    double avgInitialError() const { return average(m_sumInitialError); }
    double avgFinalError() const { return average(m_sumFinalError); }
    double avgInitialError_weighted() const { return average(m_sumInitialErrorWeighted); }
    double avgFinalError_weighted() const { return average(m_sumFinalErrorWeighted); }
    double avgNumIterations() const { return average(static_cast<double>(m_sumIterations)); }
    std::uint64_t outlierFeas() const { return m_outlierFeas; }
    std::uint64_t totalFeas() const { return m_totalFeas; }

private:
    double average(double sum) const { return m_numLines ? sum / static_cast<double>(m_numLines) : 0.0; }

    const ReconstructionParams& m_params;
    bool m_postProcessing;
    double m_sumInitialError = 0.0;
    double m_sumFinalError = 0.0;
    double m_sumInitialErrorWeighted = 0.0;
    double m_sumFinalErrorWeighted = 0.0;
    std::uint64_t m_numLines = 0;
    std::uint64_t m_sumIterations = 0;
    std::uint64_t m_outlierFeas = 0;
    std::uint64_t m_totalFeas = 0;
};

} // namespace Kyr::Edges
