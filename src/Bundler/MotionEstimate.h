// Projective 2-D motion between two frames, summarised by shift, scale,
// rotation and motion size. Invalid while the motion size is the largest double.
#pragma once

#include <cfloat>
#include <cstdint>

#include "VekBase/Vec.h"

namespace Tamv6m2p4i30t0 {

struct MotionEstimate {
    double timeSpan = 1.0;
    double shift = 0.0;
    double scale = 0.0;
    double rotation = 0.0;
    double motionSize = DBL_MAX;
    double accuracy = 1000.0;
    double inlierAccuracy = 1000.0;
    std::int32_t pairs = 0;
    std::int32_t outliers = 0;
    // Row-major; maps a centred point of the first frame to the centred point
    // of the second. The centre follows directly, so one pointer reaches both.
    double transform[9] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
    Vek_1_1::SVec2d<double> centre{0.0, 0.0};

    void reset() { *this = MotionEstimate(); }
    bool isValid() const noexcept { return motionSize != DBL_MAX; }
    Vek_1_1::SVec2d<double> apply(const Vek_1_1::SVec2d<double>& p) const;
};

} // namespace Tamv6m2p4i30t0
