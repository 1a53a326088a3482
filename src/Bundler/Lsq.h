// Linear least squares A x = b, plain (column-pivoting Householder QR) or
// robust (at most ten Tukey-biweight re-weightings, reporting the equations
// that ended with weight 0 as outliers).
#pragma once

#include "src/Bundler/ResultCode.h"

#include <cfloat>
#include <vector>

namespace Tamv6m2p4i30t0 {

class Lsq {
public:
    Lsq() = default;
    Lsq(const Lsq&) = default;
    Lsq& operator=(const Lsq&) = default;
    virtual ~Lsq() = default;

    // a: m x n row-major, b: m values, x: n values. Mode 0 plain, mode 1 robust
    // with the cut-off factor and minimal scale; Ok, or MissingInput for
    // invalid arguments or another mode.
    [[nodiscard]] ResultCode lsq(const double* a, const double* b, double* x, int m, int n, unsigned mode,
                                 double cutoff, double minScale);

    double rms() const noexcept { return m_rms; }
    int outliers() const noexcept { return m_outliers; }
    const std::vector<int>& outlier() const noexcept { return m_outlier; }

    // Tukey biweights of m residuals with scale cutoff · max(mean |r|, minScale),
    // normalised to mean 1. All weights 1 when that scale is tiny; the input
    // weights stay when every weight would be 0. Ok, or MissingInput for bad input.
    [[nodiscard]] static ResultCode lsqWeights(const double* r, double* w, int m, double cutoff, double minScale);

private:
    [[nodiscard]] static ResultCode lsqCore(const double* a, const double* b, double* x, int m, int n);
    [[nodiscard]] ResultCode lsqRobust(const double* a, const double* b, double* x, int m, int n, double cutoff,
                                       double minScale);

    double m_rms = 0.0;
    double m_tolerance = DBL_EPSILON;
    int m_maxIterations = 10;
    int m_outliers = 0;
    std::vector<int> m_outlier;
};

} // namespace Tamv6m2p4i30t0
