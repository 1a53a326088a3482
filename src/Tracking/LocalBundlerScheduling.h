// What follows an accepted key frame: the local bundle adjustment of a window
// that ends at the new frame (at once, or queued on worker thread 0 under the
// option "AsyncLocalBundler"), the snapshot of a frame through the scan
// creators (SnapshotCreators.h), and the point-density update on worker
// thread 0.
//
// Window marks (frame flags): 0x4 part of the next adjustment, 0x2 held
// reference; LocalBundler::setup consumes both. Positions are places in the
// sequence's frame list, not frame indexes.
//
// Snapshot rules by the sequence's interpolateSparse (mode): 2 no snapshots;
// a frame with a dense depth image: a smoothed dense snapshot when it is a key
// frame; a frame with sparse data only: a simple sparse snapshot when it is no
// key frame and mode < 10000, a multi-frame sparse snapshot when it is a key
// frame (or one is owed) and mode % 10000 == 1; a key frame without any depth
// under that mode makes the sequence owe one to its next sparse-only frame
// (Sequence::pendingSparseSnapshot, one flag per sequence).
//
// Thread use: every function on the per-frame program's thread (worker 4).
// The queued adjustment takes the sequence's trackingLock for its run, as the
// per-frame program does for a frame; the density update takes it too.
#pragma once

#include "src/Bundler/LocalBundler.h"
#include "src/Bundler/SequenceData.h"
#include "src/DataStructures/Sequence.h"

#include "TamLib/GenericFunctor.h"

namespace Kyr::Programs {

using SequencePtr = Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Sequence>;
using FramePtr = Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Frame>;

// 1 without a sequence, else 0 (also when no window exists: last < 1).
int runLocalBundler(const SequencePtr& sequence, int last);
// Marks the window ending at `last`; the number of frames marked with 0x4.
int selectFramesForBundler(const SequencePtr& sequence, int last);
void createSnapshot(const SequencePtr& sequence, const FramePtr& frame);
void queuePointDensityGridUpdate(const SequencePtr& sequence);

// The local adjustment of the marked window: set up when built (the window
// is fixed then), adjusted by call(). Counts as a pending task of the
// sequence while it lives.
class AsyncLocalBundler : public Tamv6m2p4i30t0::GenericFunctor {
public:
    explicit AsyncLocalBundler(SequencePtr sequence);
    ~AsyncLocalBundler() override;
    void call() override;

    const Tamv6m2p4i30t0::LocalBundler& bundler() const { return m_bundler; }

private:
    SequencePtr m_sequence;
    Tamv6m2p4i30t0::SequenceData m_data;
    Tamv6m2p4i30t0::LocalBundler m_bundler;
    Tamv6m2p4i30t0::SequenceTaskHandle m_pending;
};

} // namespace Kyr::Programs

namespace Tamv6m2p4i30t0 {

// Adds the newest scanned frame to the sequence's point-density grid.
class UpdatePointDensityGridFunctor : public GenericFunctor {
public:
    explicit UpdatePointDensityGridFunctor(Vek_1_1::SmartPtr<Sequence> sequence);
    ~UpdatePointDensityGridFunctor() override;
    void call() override;

private:
    Vek_1_1::SmartPtr<Sequence> m_sequence;
};

} // namespace Tamv6m2p4i30t0
