/*
 * Ends a processing run by recording a project revision, or by touching the unfinished sequences
 * when the shared progress status is non-zero. CommitProject::call first makes sure it is on the
 * right thread, queueing a copy of itself if not, and then leaves the work to
 * commitProjectRevision.
 */
#include "src/Processing/CommitProject.h"

#include "src/Base/ProgressChannel.h"
#include "src/Base/VgLogging.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/UiHandOff.h"
#include "src/Processing/KyrCmdTools.h"
#include "src/Processing/TimeEstimator.h"

#include "TamLib/HostValues.h"
#include "TamLib/Models.h"
#include "TamLib/ScanDataRepository.h"

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

constexpr unsigned IDS_SAVING_PROJECT = 53128;

// A sequence that finished: tracked up to a key frame, or one that covers the whole recording.
bool finished(const Sequence& sequence)
{
    // The flag alone is not enough: a sequence that started 3D tracking but has no key frame falls
    // through to the range test, where start 1 and stop 500, for example, counts as unfinished.
    if ((sequence.flags() & Sequence::Started3D) && sequence.keyframe(-1, nullptr)) return true;
    return sequence.startIndex() == 1 && sequence.stopIndex() == 0xFFFFFFFFu;
}

void touchUnfinishedSequences()
{
    for (const SmartPtr<Object>& object : KyrCmdTools::allSequences(false)) {
        const SmartPtr<Sequence> sequence = object.cast<Sequence>();
        if (!sequence || finished(*sequence)) continue;
        // The lock is taken anew for each sequence and released at the end of each pass, so it is
        // not held while the next one is examined.
        const AllocMain lock(Models::instance().context(-1));
        sequence->executeAction(String(AttrStrings::key(0)));
    }
}

} // namespace

CommitResult commitProjectRevision(const String& message, bool createBaseRevision)
{
    // Tested before the repository is looked at, so a stopped run reports Skipped even when no
    // repository is open.
    if (getProgressStatus() != 0) {
        touchUnfinishedSequences();
        KYR_LOG(5, L"The project was not committed: the run was stopped.");
        return CommitResult::Skipped;
    }
    postProgressMessageRes(L"message:", IDS_SAVING_PROJECT);
    ModelContext* context = Models::instance().context(-1);
    ScanDataRepository* repository = context ? context->getScanRepository() : nullptr;
    if (!repository || !repository->isOpen() || repository->isReadOnly() || !repository->isVersioned())
        return CommitResult::Failed;
    const String application(L"Quarn");
    if (repository->commitUpdateNonInteractive(false, false, true, message, application, nullptr) != 0)
        return CommitResult::Failed;
    // The ordinary revision is already recorded at this point, so Failed from here does not mean
    // that the repository is unchanged.
    if (createBaseRevision && repository->createBaseRevisionNonInteractive(message, application) != 0)
        return CommitResult::Failed;
    return CommitResult::Committed;
}

void CommitProject::call()
{
    if (!UiHandOff::runsNowLocked()) {
        UiHandOff::queue(SmartPtr<GenericFunctor>(new CommitProject(m_message, m_createBaseRevision)), __FILE__,
                         __LINE__, "CommitProject::call");
        return;
    }
    const TimeEstimator timing(String(L"CommitProject"), nullptr);
    // Skipped gets no line here because commitProjectRevision has already logged it.
    if (commitProjectRevision(m_message, m_createBaseRevision) == CommitResult::Failed)
        KYR_LOG(1, L"The project could not be committed (%s).", m_message.c_str());
}

} // namespace Tamv6m2p4i30t0
