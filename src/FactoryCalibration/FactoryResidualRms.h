// RMS values of a residual vector of (x, y) pairs, x at even and y at odd
// indices, n entries:
//   get1dRMS  sqrt(sum of every r^2 / n)
//   get2dRMS  sqrt(sum over complete pairs of x^2 + y^2 / (n / 2)); a last
//             unpaired entry is left out
//   getXRMS   sqrt(sum of the even entries' squares / (n / 2))
//   getYRMS   sqrt(sum of the odd entries' squares / (n / 2))
// n / 2 is truncated. No residual (n = 0, or n = 1 for the pair measures)
// gives NaN: 0 / 0, as the calibration's own measures state it (the
// multi-board calculator's measures, which these use, answer 0 there).
// Pure; any thread.
#pragma once

#include <Eigen/Core>

namespace FactoryCalibrationHelpers {

double get1dRMS(const Eigen::VectorXd& residuals);
double get2dRMS(const Eigen::VectorXd& residuals);
double getXRMS(const Eigen::VectorXd& residuals);
double getYRMS(const Eigen::VectorXd& residuals);

} // namespace FactoryCalibrationHelpers
