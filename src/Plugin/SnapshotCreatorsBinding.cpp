// The scan creators of the processing subsystem behind the tracking
// program's snapshot interface.
#include "src/Plugin/SnapshotCreatorsBinding.h"

#include "src/Processing/MultiSparseScanCreator.h"
#include "src/Processing/SimpleSparseScanCreator.h"
#include "src/Processing/SmoothingDenseScanCreator.h"

namespace {

namespace Tam = Tamv6m2p4i30t0;

// Shared last step of the three methods below. Their SmartPtr is a temporary that ends with the
// calling statement, so work that outlives start() needs its own reference to the creator.
void startQueued(const Vek_1_1::SmartPtr<Tam::SequenceBasedScanCreator>& creator) { creator->start(false); }

// Holds no state, so one constant instance serves all callers.
class ProcessingSnapshotCreators final : public Kyr::Programs::SnapshotCreators {
public:
    void multiSparse(const SequencePtr& sequence, const FrameList& frames, int frameCount) const override
    {
        startQueued(Vek_1_1::SmartPtr<Tam::SequenceBasedScanCreator>(
            new Tam::MultiSparseScanCreator(sequence, frames, frameCount)));
    }
    // The mode is passed on as unsigned: a negative value wraps, -1 becoming 4294967295.
    void simpleSparse(const SequencePtr& sequence, const FrameList& frames, int mode) const override
    {
        startQueued(
            Vek_1_1::SmartPtr<Tam::SequenceBasedScanCreator>(new Tam::SimpleSparseScanCreator(sequence, frames, static_cast<std::uint32_t>(mode))));
    }
    void smoothingDense(const SequencePtr& sequence, const FrameList& frames) const override
    {
        startQueued(
            Vek_1_1::SmartPtr<Tam::SequenceBasedScanCreator>(new Tam::SmoothingDenseScanCreator(sequence, frames)));
    }
};

} // namespace

const Kyr::Programs::SnapshotCreators& snapshotCreators()
{
    // Created on first use, which may be while the library loads, and kept to process end for the
    // installed pointer.
    static const ProcessingSnapshotCreators creators;
    return creators;
}
