// The linear estimate of a 3-D line from its 2-D observations: each observed
// segment spans, with its frame's camera centre, a plane; the line is the
// two-dimensional null space of the stacked planes (SVD). Two tests grade the
// configuration: some pair of planes must differ by more than minPlaneAngle,
// and the singular values must show a clear two-dimensional null space.
//
// features[i] was observed in frames[i]; end points are undistorted pixels.
// Failures are a false result without a log line; only a failed singular-value
// test lets the reconstruction go on, marked with LineStatus::SingularValues.
#pragma once

#include "src/Tracking/LineReconstructionParams.h"

#include "VekBase/SmartPtr.h"

#include <Eigen/Core>

#include <vector>

class KyrCamera;
namespace Tamv6m2p4i30t0 {
class Frame;
class LineFeature;
} // namespace Tamv6m2p4i30t0

namespace Kyr::Edges {

using LineFeatureList = std::vector<Tamv6m2p4i30t0::LineFeature*>;
using LineFrameList = std::vector<Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Frame>>;
using PlaneMatrix = Eigen::Matrix<double, Eigen::Dynamic, 4>;

class VggLinearLineReconstr {
public:
    explicit VggLinearLineReconstr(const ReconstructionParams& params) : m_params(params) {}
    virtual ~VggLinearLineReconstr() = default;

    // May add LineStatus::SingularValues to `status`.
    bool reconstruct(const LineFeatureList& features, const LineFrameList& frames, const KyrCamera* camera,
                     Line3d& out, unsigned& status) const;

    // One unit plane per usable observation in the rows of A (sized by the
    // caller, at least as many rows as features); unused rows are zeroed.
    // False with fewer than 2 planes.
    bool buildMatrixOfPlaneEqs(const LineFeatureList& features, const LineFrameList& frames, const KyrCamera* camera,
                               PlaneMatrix& A, int& rows) const;
    static void calcConditioner(unsigned width, unsigned height, Eigen::Matrix3d& T, Eigen::Matrix3d& Tinv);

    bool checkAngles(const LineFeatureList& features, const LineFrameList& frames, const KyrCamera* camera) const;
    bool checkSingularvalues(const LineFeatureList& features, const LineFrameList& frames,
                             const KyrCamera* camera) const;
    static bool doCheckAngles(const PlaneMatrix& A, int rows, double minAngle);
    bool checkSingValues(const std::vector<double>& singularValues, std::size_t count) const;

private:
    // A sized for the features and built; false with fewer than 2 planes.
    bool planeMatrix(const LineFeatureList& features, const LineFrameList& frames, const KyrCamera* camera,
                     PlaneMatrix& A, int& rows) const;

    const ReconstructionParams& m_params;
};

} // namespace Kyr::Edges
