/*
 * Gathers the points of several frames into one shared collector and later revisits single frames,
 * so that a second visitor meets the same points. collectFrameScans notes for each frame the rows
 * it filled and the points it visited; walkCollectedFrame takes such a record and refuses the walk
 * when the point count no longer matches.
 */
#include "src/ScanPoints/FrameScanRows.h"

#include "src/Base/VgLogging.h"
#include "src/ScanPoints/ScanPointWalk.h"

#include <algorithm>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;

Vek_1_1::Mat4d<double> cameraToSequence(const Frame& frame)
{
    // Trafo out maps the frame's camera coordinates into the sequence's.
    return frame.getTrafoOut();
}

std::vector<FrameRows> collectFrameScans(const std::vector<SmartPtr<Frame>>& frames, FillPositionFlags& fill)
{
    std::vector<FrameRows> out;
    for (const SmartPtr<Frame>& frame : frames) {
        const SmartPtr<ScanDataInterf> data = frame ? frame->getScanDataInterf() : SmartPtr<ScanDataInterf>();
        if (!data) continue;
        const Vek_1_1::Mat4d<double> toSequence = cameraToSequence(*frame);
        fill.setTrafoToGlobal(toSequence);
        const int before = fill.count();
        if (walkScanPoints(data.get(), fill, PtDataAccess::Read) != 0) continue;
        FrameRows rows;
        rows.frame = frame;
        rows.data = data;
        // Both ends are clamped because the count runs on past the capacity: with capacity 100, a
        // frame of 30 points starting at count 90 gets rows 90 to 100, and the next frame an empty
        // range at 100.
        rows.firstRow = std::min(before, fill.capacity());
        rows.endRow = filledRows(fill);
        rows.visitedPoints = fill.count() - before;
        rows.scanner = cv::Vec3f(static_cast<float>(toSequence(0, 3)), static_cast<float>(toSequence(1, 3)),
                                 static_cast<float>(toSequence(2, 3)));
        out.push_back(std::move(rows));
    }
    return out;
}

bool walkCollectedFrame(const FrameRows& rows, ScanPtVisitor& visitor, int kind)
{
    PtDataAccessLock lock(&rows.data->ptDataAccess(), kind, 2);
    if (!lock.isLocked()) {
        KYR_LOG(3, L"Scan points: frame %u not locked, left unchanged", rows.frame->index());
        return false;
    }
    // Compared with visitedPoints and not with the row range, which is shorter than the frame once
    // the collector is full.
    if (rows.data->numLoadedPoints() != static_cast<std::size_t>(rows.visitedPoints)) {
        KYR_LOG(3, L"Scan points: frame %u changed since its points were collected, left unchanged",
                rows.frame->index());
        return false;
    }
    rows.data->runScanPtVisitor(visitor, ScanDataInterf::AllPoints);
    return true;
}

} // namespace Tamv6m2p4i30t0
