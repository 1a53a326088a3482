// Infrared frames of the laser in its double mode: every dot is split into two
// spots a few pixels apart along the direction away from the image centre, so
// the dots look stretched radially.
#pragma once

#include "sim/world/IrRenderer.h"

namespace sim {

struct DoubleModeShape {
    double separation = 3.0;  // pixels between the two spots of a dot
    double spotShare = 0.6;   // peak of each spot relative to the normal dot's peak
    double spotSigma = 1.3;   // pixels; 0 takes the exposure's spot size
};

// Renders `channel` as IrRenderer::render does, then replaces each visible dot
// by its two double-mode spots. The ground truth is that of the normal frame.
IrImage renderDoubleMode(const IrRenderer& renderer, int channel, const Scene& scene, const Pose& rigPose,
                         const IrExposure& exposure, const DoubleModeShape& shape = {});

} // namespace sim
