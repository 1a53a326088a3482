// Turns the observations of one line target into a bounded 3-D segment:
// selects the usable observations, intersects their planes linearly, refines
// the line in post-processing, cuts it to the extent the observed end points
// support and grades it with LineStatus bits. On success the target's status
// bits and end points are replaced and LineTargetFlag::Reconstructed is set;
// a failure keeps its end points and status with that bit cleared. Nothing is
// thrown. Settings are read once, at construction.
#pragma once

#include "src/Tracking/LineReconstructionParams.h"
#include "src/Tracking/NonLinearLineOpt.h"
#include "src/Tracking/VggLinearLineReconstr.h"

namespace Tamv6m2p4i30t0 {
class Frames;
class LineFeatures;
class LineTarget;
class Sequence;
} // namespace Tamv6m2p4i30t0

namespace Kyr::Edges {

class Lineseg3dReconstructer {
public:
    explicit Lineseg3dReconstructer(bool postProcessing);
    Lineseg3dReconstructer(bool postProcessing, const ReconstructionParams& params);
    virtual ~Lineseg3dReconstructer() = default;
    Lineseg3dReconstructer(const Lineseg3dReconstructer&) = delete;
    Lineseg3dReconstructer& operator=(const Lineseg3dReconstructer&) = delete;

    void reconstructAllLinesegs(Tamv6m2p4i30t0::Sequence* sequence);
    bool reconstructLineseg(const Tamv6m2p4i30t0::LineFeatures* features, const Tamv6m2p4i30t0::Frames* frames,
                            const KyrCamera* camera, Tamv6m2p4i30t0::LineTarget* target);
    // features[i] was observed in frames[i].
    bool reconstructLineseg(const LineFeatureList& features, const LineFrameList& frames, const KyrCamera* camera,
                            Tamv6m2p4i30t0::LineTarget* target);
    bool cutLine(const LineFeatureList& features, const LineFrameList& frames, const KyrCamera* camera,
                 const Line3d& line, LineSeg3d& out, unsigned& status) const;

    std::size_t numofLongInlierLinesegs(const LineFeatureList& features) const;
    void getLongInlierLinesegs(const LineFeatureList& features, const LineFrameList& frames,
                               LineFeatureList& outFeatures, LineFrameList& outFrames) const;

    const ReconstructionParams& params() const { return m_params; }
    const NonLinearLineOpt& optimizer() const { return m_nonlinear; }

private:
    bool isLongInlier(const Tamv6m2p4i30t0::LineFeature* feature) const;
    int minObservations() const;

    ReconstructionParams m_params;
    bool m_postProcessing;
    VggLinearLineReconstr m_linear;
    NonLinearLineOpt m_nonlinear;
};

} // namespace Kyr::Edges
