// A dense scan from the interpolated sparse depth of several scanner frames:
// the depth of a centre frame is sampled on a pixel grid of its colour image,
// each sample is checked against the interpolated depth of the other gathered
// frames (distance and normal agreement), and the samples every frame
// confirms become an organised scan carried by the newest frame (flag 0x200,
// layer "InterpolatedScans"), in that frame's coordinates, with normals.
//
// Options (read when used): "OrvandineDenseStep" (int, 3, pixels; below 1
// no scan), "MaxInterpolationDistance" (double, 0.01 m: the tolerance is
// max(m, m * depth^2)), "MaxInterpolationAngle" (double, 15 degrees),
// "InterpolationMode" (int, 0 keeps the confirmed points; other values no scan).
//
// syncedPrepare (caller's thread) widens the one given frame with earlier
// frames of valid pose and sparse data, every 15 / numFrames frames back.
// createScanImpl may run on worker thread 0 while the recording goes on; the
// creator's image uses keep the frames' data loaded.
#pragma once

#include "src/Processing/FrameBasedScanCreator.h"

#include <opencv2/core.hpp>

#include <vector>

namespace Tamv6m2p4i30t0 {

class MultiSparseScanCreator : public FrameBasedScanCreator {
public:
    using Points = std::vector<cv::Vec3d>;

    // numFrames: the frames to gather, the given one included (2 or more).
    MultiSparseScanCreator(Vek_1_1::SmartPtr<Sequence> sequence, std::vector<Vek_1_1::SmartPtr<Frame>> frames,
                           int numFrames);

    bool syncedPrepare() override;
    void createScanImpl() override;

    // The depth samples of `frame` as world points (and world normals when
    // `normals` is given): one per `step` pixels of its colour image where the
    // interpolated point lies at 0 < |p| < the sequence's filterMaxDistance.
    void densePoints(const Vek_1_1::SmartPtr<Frame>& frame, Points& points, Points* normals) const;

    // Checks every point whose miss count is 0 against the interpolated depth
    // of `frame` and adds 1 to the count of each it refuses. For the points it
    // confirms, `positions` (when given) gets its own measurement as a world
    // point and `distances` the squared distance of that measurement to its
    // nearest dot; elsewhere (0, 0, 0) and the largest float.
    void interpolateFromFrame(const Points& points, const Points& normals, const Vek_1_1::SmartPtr<Frame>& frame,
                              std::vector<int>& misses, Points* positions, std::vector<float>* distances) const;

    // Writes the world points and normals as the scan of `carrier`.
    void buildScan(const Points& points, const Points& normals, const Vek_1_1::SmartPtr<Frame>& carrier) const;

    int numFrames() const { return m_numFrames; }

private:
    int m_numFrames;
};

} // namespace Tamv6m2p4i30t0
