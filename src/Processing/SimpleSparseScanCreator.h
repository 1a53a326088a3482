// The scan of one scanner frame from its laser dots (the frame's sparse 3-D
// points): a one-column scan of the dots (ScanKindSparse, frame flag 0x400)
// or a grid over the colour image with the depth interpolated between the
// dots (ScanKindInterpolated, frame flag 0x200, layer "InterpolatedScans").
// Points are in the frame's own coordinates; the frame's pose places the scan.
//
// A sparse scan keeps the dots with 0 < |p| < the sequence's
// filterMaxDistance, at most 65535, in dot order; normals when
// "CalcSparseNormals" (read once, at construction) is on. An interpolated scan
// has one record per colour pixel; pixels without depth are origin fillers.
// Only the first listed frame is used; it needs a valid pose (flag 0x1) and
// at least 10 dots. Nothing is reported: without them no scan is made.
#pragma once

#include "src/Processing/FrameBasedScanCreator.h"

#include <cstdint>

namespace Tamv6m2p4i30t0 {

class SimpleSparseScanCreator : public FrameBasedScanCreator {
public:
    enum ScanKind : std::uint32_t { ScanKindSparse = 0, ScanKindInterpolated = 1 };
    static constexpr int kMinDots = 10;
    static constexpr int kMaxPoints = 65535;

    // Kinds other than 1 act as 0.
    SimpleSparseScanCreator(Vek_1_1::SmartPtr<Sequence> sequence, std::vector<Vek_1_1::SmartPtr<Frame>> frames,
                            std::uint32_t kind);

    void createScanImpl() override;

    bool calcNormals() const { return m_calcNormals; }

private:
    void sparseScan(const Vek_1_1::SmartPtr<Frame>& frame);
    void interpolatedScan(const Vek_1_1::SmartPtr<Frame>& frame);

    std::uint32_t m_kind;
    bool m_calcNormals;
};

} // namespace Tamv6m2p4i30t0
