/*
 * Hands the measuring to ErrVis::calcPerCamRMS, copies its four values into RmsValues, and picks
 * the largest of them.
 */
#include "src/FactoryCalibration/PerCameraRms.h"

#include "src/Calibration/VgOrvandineErrVis.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace FactoryCalib {

double RmsValues::largest() const
{
    double m = 0.0;
    // std::max(m, v) would silently keep m for a NaN v, so a NaN becomes infinity, which no later
    // value can lower.
    for (double v : {overallRms, leftIrRms, rightIrRms, colorRms})
        m = std::isnan(v) ? std::numeric_limits<double>::infinity() : std::max(m, v);
    return m;
}

void calcPerCamRMS(const Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Sequence>& sequence,
                   std::vector<std::shared_ptr<Tamv6m2p4i30t0::CameraSensor>> cameras, RmsValues& values,
                   bool verbose)
{
    ErrVis::RmsValues measured;
    ErrVis::calcPerCamRMS(sequence, cameras, measured, verbose);
    values.overallRms = measured.overall;
    values.leftIrRms = measured.leftIR;
    values.rightIrRms = measured.rightIR;
    values.colorRms = measured.color;
}

} // namespace FactoryCalib
