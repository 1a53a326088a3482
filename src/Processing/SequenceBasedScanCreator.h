// The common base of the scan creators: a unit of deferred work bound to one
// sequence that turns data the system holds (frame depth, frame scans, a
// point selection) into a new scan in the host project.
//
// Protocol (start): syncedPrepare on the caller's thread; when it agrees, the
// creation (createScanImpl) at once on the caller's thread or queued on the
// plug-in's worker thread 0, followed by an UnloadScans for the sequence when
// free memory is low (UnloadScans::shouldRunNow, asked at start time). The
// queue holds a reference until the creator has run; callers keep their own
// across start (a creator on the stack is started synchronously only).
// Without a worker (no plug-in, or a worker that stops) a queued creation
// runs at once instead, so that no scan is dropped.
//
// A creator holds its sequence and one pending task on it (Sequence::
// waitForFunctors waits for it) from construction to destruction. Each
// creator is started once. Nothing is thrown or reported to the caller:
// creators log and return on missing input.
#pragma once

#include "src/DataStructures/Sequence.h"

#include "TamLib/GenericFunctor.h"
#include "TamLib/ScanPoints.h"

#include <opencv2/core.hpp>

namespace Tamv6m2p4i30t0 {

class SequenceBasedScanCreator : public GenericFunctor {
public:
    // `sequence` may be empty (a creator that works on a point selection).
    explicit SequenceBasedScanCreator(Vek_1_1::SmartPtr<Sequence> sequence);
    ~SequenceBasedScanCreator() override;

    void start(bool synchronous);

    // Runs createScanImpl and nothing else.
    void call() override;
    // Builds the scan.
    virtual void createScanImpl() = 0;
    // Prepares the creation on the caller's thread; false: no scan, nothing queued.
    virtual bool syncedPrepare() { return true; }

    const Vek_1_1::SmartPtr<Sequence>& sequence() const { return m_sequence; }

    // Writes an organised scan: the point set of `scan` is sized to the
    // images (rows x columns), and pixel (i, j) becomes the point at (column
    // j, row rows - 1 - i): the top image row is the last scan row.
    // `points`: CV_32FC3 positions in the scan's coordinates (metres); a
    // point farther than `maxDistance` becomes the origin. `colors`: CV_8UC3
    // blue-green-red of the same size; a point at the origin gets the no-data
    // colour (0, 0, 255), a point outside the colour image no colour (flag
    // 0). Every point gets the normal code 0. The distance statistics cover
    // all points (the origins too), the reflectance statistics all records.
    // Nothing happens without a scan, its point set or CV_32FC3 points.
    static void fillOrganizedScan(ScanDataInterf* scan, cv::Mat points, cv::Mat colors, double maxDistance);

protected:
    Vek_1_1::SmartPtr<Sequence> m_sequence;

private:
    // The creation and the low-memory unloading on this thread.
    void runNow();

    SequenceTaskHandle m_task;
};

} // namespace Tamv6m2p4i30t0
