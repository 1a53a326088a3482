// Model of the projector pattern's drift: the calibrated beam coordinates
// shift, turn and widen or shrink (a change of wavelength scales the sine of
// each beam's diffraction angle around the pattern centre).
#pragma once

#include <vector>

#include <opencv2/core.hpp>

class WavelengthCompensationFit {
public:
    struct WavelengthCompInfo {
        double translation[2] = {0.0, 0.0};
        double rotation = 0.0;  // radians
        cv::Matx22d rotationMatrix = cv::Matx22d::eye();
        double scale = 1.0;

        static WavelengthCompInfo identity() { return {}; }
        // Sets rotation and keeps rotationMatrix its matrix.
        void setRotation(double radians);
    };

    // Solver settings of fit().
    struct FitParams {
        double numDiffDelta = 1e-5;
        int maxFev = 500;
        double xtol = 1e-5;
    };

    // Model over the uncompensated coordinates p; the centre is the first one.
    explicit WavelengthCompensationFit(const std::vector<cv::Point2f>& uncompensated);
    // Model over p around an explicit centre.
    WavelengthCompensationFit(const std::vector<cv::Point2f>& uncompensated, cv::Point2d centre);
    // The model's points `subset` (indices into it), around the same centre;
    // an index outside the model throws std::out_of_range.
    WavelengthCompensationFit(const WavelengthCompensationFit& model, const std::vector<int>& subset);

    std::size_t size() const { return m_points.size(); }
    cv::Point2d centre() const { return m_centre; }
    // The uncompensated point p_i.
    cv::Point2d point(std::size_t i) const { return m_points[i]; }

    // p'_i = c + t + R(theta) * (p_i - c) * k_i(scale).
    cv::Point2d apply(std::size_t i, const WavelengthCompInfo& info) const;
    // The same with k_i given (radialFactor(i, info.scale)).
    cv::Point2d place(std::size_t i, const WavelengthCompInfo& info, double k) const;
    // (p_i - c) * k.
    cv::Vec2d offset(std::size_t i, double k) const;
    // k_i(scale) = tan(asin(scale * sin(atan(r_i)))) / r_i, 1 at the centre.
    double radialFactor(std::size_t i, double scale) const;
    void applyAll(const WavelengthCompInfo& info, std::vector<cv::Point2f>& out) const;

    // The least-squares similarity (shift, turn, scale, no radial factor)
    // from the model's points onto targets (one per point), Umeyama's
    // closed form in two dimensions: p' = R(theta) * p * scale + t. Its sums
    // run on the task pool in fixed blocks, as fit's do. The identity when
    // targets has another size, there are fewer than 2 points or they all
    // coincide.
    WavelengthCompInfo similarityStart(const std::vector<cv::Point2f>& targets) const;

    // Least-squares refinement of (tx, ty, rotation, scale) so that the model
    // of the points maps onto targets (one per point), starting from initial:
    // Levenberg-Marquardt with a forward-difference Jacobian (step
    // params.numDiffDelta as NumericalDiff takes it). Its sums over the points
    // run on the task pool in fixed blocks, so the result does not depend on
    // the thread count. initial comes back when targets has another size or
    // fewer than 2 points, or maxFev or xtol is out of range.
    WavelengthCompInfo fit(const std::vector<cv::Point2f>& targets, const WavelengthCompInfo& initial,
                           const FitParams& params) const;

private:
    std::vector<cv::Point2d> m_points;
    std::vector<double> m_r;
    std::vector<double> m_sigma;
    cv::Point2d m_centre;
};
