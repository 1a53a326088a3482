// The frames, targets and features of one bundle adjustment (fixed frames and
// fixed targets first) and their plain-data problem: loads poses, positions
// and observations, and writes the adjusted values and outliers back.
#pragma once

#include <cstdint>
#include <vector>

#include "src/Bundler/BundleProblem.h"
#include "src/Bundler/SequenceData.h"

namespace Tamv6m2p4i30t0 {

class Variables;

struct BundleWindow {
    std::vector<SequenceData::FramePtr> frames;
    int fixedFrames = 0;
    std::vector<SequenceData::TargetPtr> targets;
    int fixedTargets = 0;

    BundleProblem problem;
    // The feature of every image and 3-D observation of the problem.
    SequenceData::FeatureList imageFeatures, pointFeatures;

    // Loads the poses (start quaternions, positions) and target positions,
    // and one equation per (frame, target) pair of the window from the
    // features: image equations from `image`, 3-D equations from `points`.
    // Equations run over the targets in window order, and within a target
    // over the frames; features outside the window get none.
    void load(const SequenceData::FeatureList& image, const SequenceData::FeatureList& points);

    // Clears the image (0x1) and 3-D (0x4) flags of features whose final
    // weight is below DBL_EPSILON.
    void markOutliers() const;
    // Target positions of targets from..end from the problem.
    void writeTargets(int from) const;
    // Poses of the free frames from the problem.
    void writeFrames() const;
    // Poses of the free frames from the solver's current unknowns.
    void writeFrames(const Variables& current) const;
};

} // namespace Tamv6m2p4i30t0
