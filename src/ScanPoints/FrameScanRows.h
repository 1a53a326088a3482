// The points of several frame scans collected into one matrix in sequence
// coordinates, with the rows each frame contributed, and the walks that
// write back into exactly those frames.
//
// Each frame's points are walked with the frame's camera-to-sequence
// transform set, so all positions share one coordinate system. A frame
// without scan data or whose read lock is not obtained within 5 s
// contributes no rows and is not in the list. A later walk over a listed
// frame runs only when the frame still holds as many points as were
// collected from it, so row k of the frame's range stays its k-th point.
#pragma once

#include "src/DataStructures/Frame.h"
#include "src/ScanPoints/ScanPointVisitors.h"

#include <opencv2/core.hpp>

#include <vector>

namespace Tamv6m2p4i30t0 {

// The frame-scan bits of Frame::flags: a frame with any of them carries a scan.
constexpr std::uint32_t kScanKindMask = 0xF00;
inline bool carriesScan(const Frame& frame) { return (frame.flags() & kScanKindMask) != 0; }

// Camera to sequence coordinates of a frame, from one read of its pose.
Vek_1_1::Mat4d<double> cameraToSequence(const Frame& frame);

struct FrameRows {
    Vek_1_1::SmartPtr<Frame> frame;
    Vek_1_1::SmartPtr<ScanDataInterf> data;
    int firstRow = 0;       // first row of the frame in the collector's matrices
    int endRow = 0;         // one past its last filled row
    int visitedPoints = 0;  // points the collecting walk visited (also beyond the capacity)
    cv::Vec3f scanner;      // camera centre in sequence coordinates
};

// Walks the frames in list order into `fill` (its count continues).
std::vector<FrameRows> collectFrameScans(const std::vector<Vek_1_1::SmartPtr<Frame>>& frames, FillPositionFlags& fill);

// The rows a collector filled.
inline int filledRows(const FillPositionFlags& fill) { return std::min(fill.count(), fill.capacity()); }

// Walks the collected frame with `visitor` under its point-data lock of
// `kind` (mode 2, 5 s); false, with a log line, when the lock is not
// obtained or the frame's point count changed since the collection.
bool walkCollectedFrame(const FrameRows& rows, ScanPtVisitor& visitor, int kind);

} // namespace Tamv6m2p4i30t0
