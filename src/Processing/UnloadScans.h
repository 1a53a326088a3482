// Unloading of frame scans when free memory runs low: the scan creators ask
// shouldRunNow() after each scan and run or queue an UnloadScans for their
// sequence. Older sequences in the same folder give up their loaded scans
// first, in full; the sequence itself is thinned (every n-th loaded scan)
// only when no sibling had anything to give.
//
// A scan whose points were changed since they were stored
// (PointSet::isModified) is stored in the project's scan repository first;
// when that is not possible (no repository, or it refuses the scan or its
// files) the scan stays loaded, so that no points are lost.
//
// Options, read when used: "MinFreeMem" (double, GiB, default 1.5; negative
// turns unloading off), "MemUnloadStep" (int, default 7, at least 2),
// "MemMinScans" (int, default 20, at least 1).
#pragma once

#include "src/DataStructures/Sequence.h"

#include "TamLib/GenericFunctor.h"

#include <atomic>

namespace Tamv6m2p4i30t0 {

class UnloadScans : public GenericFunctor {
public:
    explicit UnloadScans(Vek_1_1::SmartPtr<Sequence> sequence);
    ~UnloadScans() override;

    void call() override;

    // False while an UnloadScans exists, when "MinFreeMem" is negative or the
    // host has no application interface; otherwise whether the free memory is
    // below "MinFreeMem" (then the figures are logged).
    static bool shouldRunNow();

    // Unloads every `step`-th loaded scan of the sequence's scan frames, when
    // step is 1 or the sequence has more scan frames than `minimum`; true when
    // one was unloaded. Reports the low memory once per sequence (flag 0x2000).
    static bool unload(const Vek_1_1::SmartPtr<Sequence>& sequence, unsigned step, int minimum);

private:
    Vek_1_1::SmartPtr<Sequence> m_sequence;
    SequenceTaskHandle m_task;
    // Instances alive (a count, so that the end of one does not clear the others').
    static std::atomic<int> s_instances;
};

// Stores a changed frame scan in the current scan repository; true when its
// points are stored (also when they were not changed).
[[nodiscard]] bool storeChangedScan(Frame& frame);

// Drops the loaded points of a scan object without storing them; nothing
// without an object or point data. Takes the host's model lock.
void unloadScanData(PtSetObject* scan);

} // namespace Tamv6m2p4i30t0
