#include "src/FactoryCalibration/FactoryResidualRms.h"

#include <cmath>
#include <limits>

namespace FactoryCalibrationHelpers {

namespace {

double sumOfSquares(const Eigen::VectorXd& r, Eigen::Index start, Eigen::Index step, Eigen::Index end)
{
    double sum = 0.0;
    for (Eigen::Index i = start; i < end; i += step)
        sum += r[i] * r[i];
    return sum;
}

double rootOf(double sum, Eigen::Index count)
{
    return count > 0 ? std::sqrt(sum / static_cast<double>(count)) : std::numeric_limits<double>::quiet_NaN();
}

} // namespace

double get1dRMS(const Eigen::VectorXd& r) { return rootOf(sumOfSquares(r, 0, 1, r.size()), r.size()); }

double get2dRMS(const Eigen::VectorXd& r)
{
    const Eigen::Index pairs = r.size() / 2;
    return rootOf(sumOfSquares(r, 0, 1, 2 * pairs), pairs);
}

double getXRMS(const Eigen::VectorXd& r) { return rootOf(sumOfSquares(r, 0, 2, r.size()), r.size() / 2); }

double getYRMS(const Eigen::VectorXd& r) { return rootOf(sumOfSquares(r, 1, 2, r.size()), r.size() / 2); }

} // namespace FactoryCalibrationHelpers
