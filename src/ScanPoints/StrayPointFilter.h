// Removal of stray points (isolated points) from the frame scans of a
// sequence. Both filters collect the positions and flag bytes of the points
// of a list of scan-carrying frames (Frame::flags & 0xF00) into one matrix,
// build one k-d tree over the filled rows, mark rows in the collected flag
// column and then delete the marked points from the frame scans.
//
// Coordinates: every frame's points are collected in sequence coordinates
// (the frame's camera-to-sequence transform is the walk's transform to
// global), and the scanner position of a frame is its camera centre in the
// same coordinates, so distances between points of different frames and
// from a point to a scanner are meaningful. All lengths are metres.
//
// Flag bits of the collected column (never written back to the scans):
// 0x2 invalid (the point is deleted), 0x4 confirmed (not tested again).
//
// Pairing: each frame's rows are remembered with the frame; the deletion
// walk of a frame deletes from that frame's own rows only, and only when the
// frame still holds as many points as were collected from it. A frame that
// could not be locked (5 s) takes no part in either walk.
//
// Nothing here throws; stops and failures are logged.
#pragma once

#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Sequence.h"
#include "src/ScanPoints/FrameScanRows.h"
#include "TamLib/GenericFunctor.h"
#include "TamLib/ScanPoints.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

namespace Tamv6m2p4i30t0 {

namespace StrayFlag {
constexpr std::uint8_t Invalid = 0x2;
constexpr std::uint8_t Confirmed = 0x4;
}

// Window filter settings: "StrayPointRadius" (0.015) and "StrayPointNumber" (3).
struct WindowFilterSettings {
    double radius = 0.015;
    int number = 3;
    // The options of the plug-in, the defaults without one.
    static WindowFilterSettings fromOptions();
};

// Sequence filter settings, lengths at 1 m from the scanner.
struct SequenceFilterSettings {
    double strayRadius1m = 0.005;           // "StrayPointRadius1m"
    int number = 3;                         // "StrayPointNumber", at most 5000
    double longRadius1m = 0.006;            // "KeepBestPointLongRadius1m"
    double maxOrthoRadius1m = 0.006;        // "KeepBestPointMaxOrthoRadius1m"
    double ptDistance1m = 0.0025;           // "KeepBestPointPtDistance1m"
    double validDistanceFactor = 1.15;      // "KeepBestPointValidDistanceFactor"
    static SequenceFilterSettings fromOptions();
};

// What one run did.
struct StrayFilterResult {
    int collected = 0;  // rows filled
    int invalid = 0;    // rows marked 0x2
    int visited = 0;    // points seen by the deletion walks
    int deleted = 0;    // points deleted
    bool stopped = false;
};

// Deletes, while visiting a frame's points in walk order, those whose row
// (firstRow + the visit's running index) has bit 0x2 in `flags`; rows from
// `endRow` on are left alone. The walk needs the point information
// (requested here) and a lock of kind Delete.
class DeleteVisitor : public ScanPtVisitor {
public:
    DeleteVisitor(const cv::Mat& flags, int firstRow, int endRow);
    int visit(const ScanPoint& point) override;

    int visited() const { return m_index; }
    int deleted() const { return m_deleted; }

private:
    const cv::Mat& m_flags;
    int m_firstRow;
    int m_endRow;
    int m_index = 0;
    int m_deleted = 0;
};

class PointTree;

// The window filter's marking of the collected rows (`positions` n x 3
// float, `flags` n x 1 byte, `tree` over `positions`), in row order: a row
// not confirmed is marked invalid when fewer than number + 1 rows (itself
// included) lie within the radius, else its number + 1 nearest are
// confirmed. Returns the rows marked invalid. With `blockRows` >= 1 the
// searches of each block of that many rows run in parallel (TBB) and the
// marks are the serial loop's (blockRows < 1), row for row.
constexpr int kWindowParallelBlock = 1 << 16;
int markWindowStrays(const PointTree& tree, const cv::Mat& positions, cv::Mat& flags,
                     const WindowFilterSettings& settings, int blockRows = kWindowParallelBlock);

// The window filter over `frames` (scan-carrying frames; others are ignored).
// The caller notifies the sequence of the change.
StrayFilterResult filterStrayPointsWindow(const std::vector<Vek_1_1::SmartPtr<Frame>>& frames,
                                          const WindowFilterSettings& settings = WindowFilterSettings::fromOptions());

// The sequence filter with its keep-best test; posts the six progress steps
// and ends without deleting anything when a stop is requested before the
// deletion. Nothing for a null sequence.
StrayFilterResult doFilterStrayPoints(Vek_1_1::SmartPtr<Sequence> sequence,
                                      const SequenceFilterSettings& settings = SequenceFilterSettings::fromOptions());

// The window run queued on worker thread 1 during and at the end of a recording.
class FilterStrayPoints : public GenericFunctor {
public:
    FilterStrayPoints(Vek_1_1::SmartPtr<Sequence> sequence, Vek_1_1::SmartPtr<Frame> frame,
                      std::uint32_t windowLength);

    // At the end of a recording: one run over the newest window. Nothing
    // unless the sequence has the flags 0x1, 0x2 and 0x4 and windowLength >= 2.
    static void queueForSequence(Vek_1_1::SmartPtr<Sequence> sequence, std::uint32_t windowLength);
    // After each processed frame: a run once windowLength / 2 frames have
    // passed since the last one (a lower frame index starts again from 0).
    // True when a run was due (queued when worker thread 1 exists).
    static bool queueForFrame(Vek_1_1::SmartPtr<Sequence> sequence, Vek_1_1::SmartPtr<Frame> frame,
                              std::uint32_t windowLength);

    // The frames a run filters, newest first (empty when too few exist).
    std::vector<Vek_1_1::SmartPtr<Frame>> window() const;
    void call() override;

private:
    Vek_1_1::SmartPtr<Sequence> m_sequence;
    Vek_1_1::SmartPtr<Frame> m_frame;
    std::uint32_t m_windowLength;
    SequenceTaskHandle m_task;
};

} // namespace Tamv6m2p4i30t0
