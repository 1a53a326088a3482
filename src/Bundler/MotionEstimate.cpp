/*
 * Maps a point by handing it, with the estimate's transform, to Estimator::motion.
 */
#include "src/Bundler/MotionEstimate.h"

#include "src/Bundler/Estimator.h"

namespace Tamv6m2p4i30t0 {

Vek_1_1::SVec2d<double> MotionEstimate::apply(const Vek_1_1::SVec2d<double>& p) const
{
    return Estimator::motion(transform, p);
}

} // namespace Tamv6m2p4i30t0
