#include "src/FactoryCalibration/FactoryResidualRms.h"

#include "src/Calibration/CalibrationCalculator.h"

#include <limits>

namespace FactoryCalibrationHelpers {

namespace {

// The calculator's measures, which answer 0 where there is nothing to measure; these answer NaN there.
double orNaN(Eigen::Index count, double value)
{
    return count > 0 ? value : std::numeric_limits<double>::quiet_NaN();
}

} // namespace

double get1dRMS(const Eigen::VectorXd& r) { return orNaN(r.size(), CalibrationCalculator::get1dRMS(r)); }

double get2dRMS(const Eigen::VectorXd& r) { return orNaN(r.size() / 2, CalibrationCalculator::get2dRMS(r)); }

double getXRMS(const Eigen::VectorXd& r) { return orNaN(r.size() / 2, CalibrationCalculator::getXRMS(r)); }

double getYRMS(const Eigen::VectorXd& r) { return orNaN(r.size() / 2, CalibrationCalculator::getYRMS(r)); }

} // namespace FactoryCalibrationHelpers
