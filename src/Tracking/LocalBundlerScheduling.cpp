/*
 * Marks the frames that a local bundle adjustment works on, runs that adjustment at once or on a
 * worker, and hands out the snapshot and density work for a frame. runLocalBundler first sets the
 * marks through selectFramesForBundler and then builds an AsyncLocalBundler, whose constructor
 * takes the window from them, so the marking has to come first. Work for the worker goes through
 * queueOnWorker0, which falls back to a direct call. Both functors hold the sequence by smart
 * pointer and take its tracking lock in call(), not when they are built.
 */
#include "src/Tracking/LocalBundlerScheduling.h"

#include "src/Base/PluginServices.h"
#include "src/Base/ServiceSlot.h"
#include "src/Base/VgLogging.h"
#include "src/Bundler/Estimator.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/Edges/EdgeOptions.h"
#include "src/Tracking/Export3d.h"
#include "src/Tracking/Initializer3dSEQ.h"
#include "src/Tracking/SnapshotCreators.h"
#include "src/Tracking/TrackingOptions.h"

#include "KyrData/DepthData.h"
#include "TamLib/FunctorThread.h"

namespace Kyr::Programs {

using namespace Tamv6m2p4i30t0;
namespace Opt = Tamv6m2p4i30t0::TrackingOptions;
using Kyr::Tools::Initializer3dSEQ::frameAt;

const SnapshotCreators* SnapshotCreators::installed() { return ServiceSlot<SnapshotCreators>::get(); }

namespace {

constexpr double kRobustCutoff = 2.5;
constexpr int kSnapshotsOff = 2;
constexpr int kMultiSparseModulus = 10000;
constexpr int kMultiSparseFrames = 2;
constexpr int kColorizationWithoutDensity = 2;

// A null sequence gives an empty SequenceData, so the initializer list of AsyncLocalBundler needs
// no check of its own.
SequenceData dataOf(const SequencePtr& sequence) { return sequence ? sequenceData(*sequence) : SequenceData(); }

// Runs the functor on worker thread 0, or at once without one.
void queueOnWorker0(const Vek_1_1::SmartPtr<GenericFunctor>& functor)
{
    const Vek_1_1::SmartPtr<FunctorThread> worker = PluginServices::worker(PluginWorker::Background);
    // A refused functor is run here as well, so the work is done either way, but the calling
    // thread then spends the time for it.
    if (!worker || !worker->addFunctorToQueue(functor)) functor->call();
}

// Adds to the flags already set, so a frame can be key frame, anchor and selected at once.
void mark(Frame& frame, std::uint32_t bits) { frame.flags(frame.flags() | bits); }

} // namespace

// The parameter is empty after the move, so the later initializers read m_sequence. That works
// because m_sequence is declared before m_data and m_pending.
AsyncLocalBundler::AsyncLocalBundler(SequencePtr sequence)
    : m_sequence(std::move(sequence)), m_data(dataOf(m_sequence)), m_pending(m_sequence)
{
    const Opt::OptionsPtr o = Opt::current();
    m_bundler.robustAdjustments(true);
    m_bundler.robustCutoff(kRobustCutoff);
    m_bundler.expectedAccuracy(Estimator::expectedAccuracy(&m_data));
    // A negative option is raised to 0 before the cast, since -1 as unsigned would be a huge
    // iteration limit.
    m_bundler.maxIterations(static_cast<unsigned>(std::max(0, o ? o->trackingKeysMaxIt() : 100)));
    m_bundler.markOutlier(false);
    m_bundler.updateTargetAccuracy(true);
    m_bundler.printInfo(false);
    // The window is fixed here, on the calling thread; call() bundles it as
    // it was set up, and bundle() itself refuses a window without data.
    if (m_sequence) (void)m_bundler.setup(&m_data);
}

AsyncLocalBundler::~AsyncLocalBundler() = default;

void AsyncLocalBundler::call()
{
    if (!m_sequence) return;
    // Held to the end of call(), so the line update below runs under the same hold of the lock as
    // the adjustment.
    SequenceLock::Scope scope(m_sequence->trackingLock());
    // The live loop goes on whatever the adjustment reached: its outcome is in the poses.
    (void)m_bundler.bundle();
    if (Kyr::Edges::EdgeOptions::enableTracking()) Kyr::Edges::Export3d().updateLineContainer(m_sequence.get(), false);
}

// Walks back from `last` in two passes that share the index i. With last = 10, key frames at 7, 4
// and 2, reduce 1, keysAdjust 2 and no tracking loss, the first pass selects 9 and 8 and stops at
// 7, the second makes 7 and 4 anchors, and the result is 5.
int selectFramesForBundler(const SequencePtr& sequence, int last)
{
    if (!sequence || last < 0) return 0;
    const FramePtr end = frameAt(sequence, last);
    if (!end) return 0;
    mark(*end, BundleSelected);
    int marked = 1;
    int reduce = Opt::named<int>(Opt::current(), L"LocalBundlerReduce");
    if (Opt::named<int>(Opt::current(), L"MaxSmoothHistory") > 1) reduce = 1;

    bool lost = false;
    int k = 0;
    int i = last - 1;
    for (; i >= 0; --i) {
        const FramePtr frame = frameAt(sequence, i);
        if (!frame) break;
        const std::uint32_t flags = frame->flags();
        // Going backwards, TrackingRefoundAt opens a stretch in which key frames do not end the
        // window, and TrackingRefoundFrom closes it. Both are tested before the key-frame check,
        // so a key frame that carries TrackingRefoundFrom does end the window.
        if (flags & TrackingRefoundAt) lost = true;
        if (flags & TrackingRefoundFrom) lost = false;
        if ((flags & KeyFrame) && !lost) break;
        if (flags & KeyFrame) KYR_LOG(5, L"Bundle key-frame %d because tracking lost", static_cast<int>(frame->index()));
        // k is 0 for the frame just before `last`: with last = 10 and reduce 3 the frames 9, 6 and
        // 3 are taken. The first test also keeps a reduce of 0 away from the modulo.
        if (reduce < 2 || k % reduce == 0) {
            mark(*frame, BundleSelected);
            ++marked;
        }
        ++k;
    }
    const Opt::OptionsPtr o = Opt::current();
    const int keysAdjust = o ? o->trackingKeysAdjust() : 4;
    int fixed = 0;
    // Goes on at the i where the first pass stopped, so the key frame that ended the window
    // becomes the first anchor. With fewer key frames than keysAdjust there are just fewer
    // anchors.
    for (; i >= 0 && fixed < keysAdjust; --i) {
        const FramePtr frame = frameAt(sequence, i);
        if (!frame) break;
        if (!(frame->flags() & KeyFrame)) continue;
        mark(*frame, BundleAnchor | BundleSelected);
        ++marked;
        ++fixed;
    }
    return marked;
}

int runLocalBundler(const SequencePtr& sequence, int last)
{
    if (!sequence) return 1;
    if (last < 1) return 0;
    selectFramesForBundler(sequence, last);
    if (Opt::named<bool>(Opt::current(), L"AsyncLocalBundler")) {
        // Built on this thread, so the marks set above are used before a later frame can change
        // them; only call() moves to the worker.
        queueOnWorker0(Vek_1_1::SmartPtr<GenericFunctor>(new AsyncLocalBundler(sequence)));
    } else {
        AsyncLocalBundler adjustment(sequence);
        adjustment.call();
    }
    return 0;
}

void createSnapshot(const SequencePtr& sequence, const FramePtr& frame)
{
    if (!sequence || !frame || sequence->interpolateSparse() == kSnapshotsOff) return;
    bool snap = (frame->flags() & KeyFrame) != 0;
    KYR_LOG(1000, L"Workload settings: reduce key: %d  reduce sparse:%d",
            Opt::named<int>(Opt::current(), L"ReduceKeyframes"), Opt::named<int>(Opt::current(), L"ReduceSparseframes"));
    const KyrData::DepthData* depth = frame->depthData().get();
    const bool depthEmpty = !depth || depth->empty();
    // A frame with no depth object counts as depthEmpty but not as sparseOnly, which is how the
    // branches below tell "no depth" from "sparse depth".
    const bool sparseOnly = depthEmpty && depth && !depth->sparse().empty();
    const int mode = sequence->interpolateSparse();
    if (depthEmpty) snap = snap && mode > 0;
    if (sparseOnly && (snap || sequence->pendingSparseSnapshot())) snap = true;

    const SnapshotCreators* creators = SnapshotCreators::installed();
    const SnapshotCreators::FrameList frames{frame};
    if (snap) {
        if (!sparseOnly && !depthEmpty) {
            if (creators) creators->smoothingDense(sequence, frames);
        } else if (mode % kMultiSparseModulus == 1) {
            if (sparseOnly) {
                if (creators) creators->multiSparse(sequence, frames, kMultiSparseFrames);
                // Cleared with or without installed creators, so an owed snapshot is settled by
                // one sparse-only frame.
                sequence->pendingSparseSnapshot(false);
            } else {
                sequence->pendingSparseSnapshot(true);
            }
        }
    } else if (sparseOnly && mode < kMultiSparseModulus) {
        if (creators) creators->simpleSparse(sequence, frames, 0);
    }
}

void queuePointDensityGridUpdate(const SequencePtr& sequence)
{
    if (!sequence) return;
    if (Opt::named<int>(Opt::current(), L"ColorizationMode") == kColorizationWithoutDensity) return;
    queueOnWorker0(Vek_1_1::SmartPtr<GenericFunctor>(new UpdatePointDensityGridFunctor(sequence)));
}

} // namespace Kyr::Programs

namespace Tamv6m2p4i30t0 {

UpdatePointDensityGridFunctor::UpdatePointDensityGridFunctor(Vek_1_1::SmartPtr<Sequence> sequence)
    : m_sequence(std::move(sequence))
{
}

UpdatePointDensityGridFunctor::~UpdatePointDensityGridFunctor() = default;

void UpdatePointDensityGridFunctor::call()
{
    if (!m_sequence) return;
    SequenceLock::Scope scope(m_sequence->trackingLock());
    m_sequence->updatePointDensityGrid();
}

} // namespace Tamv6m2p4i30t0
