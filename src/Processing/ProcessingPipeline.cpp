/*
 * Decides which processing steps a sequence still needs and queues them as functors on a worker
 * thread. Two bit sets drive it: the steps the options request and the state of the sequence,
 * which the steps fill in as they run. The state is first reset when it no longer fits the
 * request, then planProcessingSteps compares the two sets, and queueSteps turns the plan into
 * functors. Planning happens when the run is queued, before its steps have run.
 */
#include "src/Processing/ProcessingPipeline.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/DataStructures/RecordingFile.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/Processing/CommitProject.h"
#include "src/Processing/KyrCmdTools.h"
#include "src/Processing/ProcessingSteps.h"
#include "src/Processing/ProcessingTools.h"
#include "src/Processing/RecordingFunctors.h"
#include "src/Processing/RegisterSequence.h"
#include "src/Processing/SaveSequence.h"
#include "src/Processing/SequencePointCloud.h"

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace KyrCmdTools {

namespace {

constexpr unsigned IDS_PROCESSING_DONE = 53138;

bool pending(std::uint32_t requested, std::uint32_t state, std::uint32_t bit)
{
    return (requested & bit) && !(state & bit);
}

bool hasRecording(const SequencePtr& sequence)
{
    const auto recording = Tam::Videogrammetry::getFolder<Tam::RecordingFile>(
        SmartPtr<Tam::Object>(sequence.get()), String(L"Recording"), false);
    return recording && recording->fileExists();
}

// Counts only the functors the thread accepted. A step without a functor, or one the queue
// refuses, is passed over and the later ones are still queued.
int queueSteps(Tam::FunctorThread& thread, const std::vector<PlannedStep>& steps, const SequencePtr& sequence)
{
    int queued = 0;
    for (const PlannedStep& step : steps)
        if (SmartPtr<Tam::GenericFunctor> functor = makeProcessingStep(step, sequence))
            if (thread.addFunctorToQueue(std::move(functor))) ++queued;
    return queued;
}

} // namespace

// Only the bits of ProcessRerunMask count. It leaves out ProcessCaptured and ProcessFQC, so
// 0x10000 against 0 is no difference, while 0x80000 against 0 is one.
bool rerunStepsDiffer(std::uint32_t a, std::uint32_t b) { return ((a ^ b) & ProcessRerunMask) != 0; }

// One requested bit is enough, but the state must hold the whole mask to count as done. With mask
// 0xA00000, request 0x200000 and state 0x200000 the group is still pending, because 0x800000 is
// missing.
bool stepGroupPending(std::uint32_t requested, std::uint32_t state, std::uint32_t mask)
{
    return (requested & mask) != 0 && (state & mask) != mask;
}

// A missing point cloud alone keeps the state, so steps already done are not repeated for it.
// State 0x100000 and request 0x300000 agree once 0x200000 is added, and the state stays; against
// request 0x280000 they still differ and the result is 0.
std::uint32_t stateBeforeRun(std::uint32_t state, std::uint32_t requested)
{
    return rerunStepsDiffer(state, requested) && rerunStepsDiffer(state | ProcessCloud, requested) ? 0 : state;
}

std::vector<PlannedStep> markerAndCloudSteps()
{
    return {{StepKind::Display3D}, {StepKind::RingMarkers}, {StepKind::PointCloud}, {StepKind::Display3D},
            {StepKind::FQCAnalysis}};
}

// Example: state 0 and request 0x300000 (stray points and cloud) give Display3D, StrayPoints,
// Save, PointCloud, Display3D and a Commit without a new base revision. A quality check alone,
// 0x800000, plans no commit, since that bit is not in ProcessRerunMask.
std::vector<PlannedStep> planProcessingSteps(std::uint32_t state, std::uint32_t requested)
{
    std::vector<PlannedStep> steps;
    steps.push_back({pending(requested, state, ProcessReplay) ? StepKind::Replay : StepKind::Display3D});
    if (pending(requested, state, ProcessMarker)) steps.push_back({StepKind::RingMarkers});
    if (pending(requested, state, ProcessRegister)) steps.push_back({StepKind::Register});
    if (pending(requested, state, ProcessStray)) steps.push_back({StepKind::StrayPoints});
    if (pending(requested, state, ProcessColor)) steps.push_back({StepKind::ColorSmooth});
    if (stepGroupPending(requested, state, ProcessSaveMask)) steps.push_back({StepKind::Save});
    if (pending(requested, state, ProcessCloud)) steps.push_back({StepKind::PointCloud});
    if (pending(requested, state, ProcessFQC))
        for (const PlannedStep& step : markerAndCloudSteps()) steps.push_back(step);
    if (stepGroupPending(requested, state, ProcessDisplayMask)) steps.push_back({StepKind::Display3D});
    if (stepGroupPending(requested, state, ProcessRerunMask))
        steps.push_back({StepKind::Commit, pending(requested, state, ProcessCompact)});
    return steps;
}

std::uint32_t requestedProcessingSteps(const SequencePtr& sequence)
{
    const SmartPtr<Options> options = PluginServices::opts();
    if (!sequence || !options) return 0;
    const bool developer = getOptionValue<bool>(*options, L"ShowDeveloperOptions");
    const bool qualityCheck = getOptionValue<bool>(*options, L"processFQC");
    const bool compact = getOptionValue<bool>(*options, L"processCompactProject");
    // The chain of markerAndCloudSteps brings its own ring markers and cloud; requesting them here
    // as well would plan both twice.
    const bool cloud = !qualityCheck && (options->processCloud() || !developer);
    const bool markers = !qualityCheck && options->processMarker();
    std::uint32_t requested = 0;
    if (cloud) requested |= ProcessCloud;
    if (options->processColor()) requested |= ProcessColor;
    if (options->processStray()) requested |= ProcessStray;
    if (markers) requested |= ProcessMarker;
    if (options->processCoarse()) requested |= ProcessRegister;
    if (options->processReplay()) requested |= ProcessReplay;
    if (compact) requested |= ProcessCompact;
    if (qualityCheck) requested |= ProcessFQC;
    return requested;
}

SmartPtr<Tam::GenericFunctor> makeProcessingStep(const PlannedStep& step, const SequencePtr& sequence)
{
    using Functor = SmartPtr<Tam::GenericFunctor>;
    switch (step.kind) {
    case StepKind::Replay:
        return Functor(new ReplaySequence(sequence));
    case StepKind::Display3D:
        return Functor(new Tam::Display3DSequence(sequence));
    case StepKind::RingMarkers:
        return Functor(new Tam::DetectRingMarkerSequence(sequence));
    case StepKind::StrayPoints:
        return Functor(new Tam::StrayPointsFilterSequence(sequence));
    case StepKind::ColorSmooth:
        return Functor(new Tam::ColorSmoothSequence(sequence));
    case StepKind::Save:
        return Functor(new Tam::SaveSequence(sequence));
    case StepKind::PointCloud:
        return Functor(new Tam::SequencePointCloud(sequence, true));
    case StepKind::Commit: {
        String message = sequence ? sequence->getDisplayName() : String();
        message += String::loadFromResource(IDS_PROCESSING_DONE, &PluginServices::resourceModule());
        return Functor(new Tam::CommitProject(message, step.createBaseRevision));
    }
    case StepKind::Register:
        return Functor(new Tam::RegisterSequence(sequence));
    // This kind has no functor: the null result makes queueSteps leave it out.
    case StepKind::FQCAnalysis:
        break;
    }
    return Functor();
}

int queueSequenceProcessing(SmartPtr<Tam::FunctorThread> thread, SequencePtr sequence, bool displayInHost)
{
    if (!thread || !sequence) return 0;
    // Written before the recording is looked for, so the option changes even when nothing gets
    // queued. Display3DSequence reads it when it runs.
    if (const SmartPtr<Options> options = PluginServices::opts())
        setOptionValue<bool>(*options, L"QuarnDisplay", displayInHost);
    if (!hasRecording(sequence)) return 0;
    const std::uint32_t requested = requestedProcessingSteps(sequence);
    const std::uint32_t before = sequence->processState();
    if (stateBeforeRun(before, requested) != before) sequence->processState(0);
    // The state is read again because the line above may have reset it.
    return queueSteps(*thread, planProcessingSteps(sequence->processState(), requested), sequence);
}

int queueMarkerAndCloudSteps(SmartPtr<Tam::FunctorThread> thread, SequencePtr sequence)
{
    if (!thread || !sequence) return 0;
    return queueSteps(*thread, markerAndCloudSteps(), sequence);
}

int reprocessSequenceScan(SmartPtr<Tam::FunctorThread> thread, SmartPtr<Tam::SequenceScan> scan)
{
    if (!thread || !scan || !Tam::hasValidRecordingFile(scan)) return 0;
    const SequencePtr sequence(scan->sequence());
    if (!sequence || !rerunStepsDiffer(sequence->processState(), requestedProcessingSteps(sequence))) return 0;
    const SequencePtr fresh = convertFrom(SmartPtr<Tam::Object>(scan.get()), false);
    return fresh ? queueSequenceProcessing(std::move(thread), fresh, true) : 0;
}

ProcessingState processingState()
{
    // An empty model is reported even while post-processing runs. With 0 sequences, 2 objects in
    // all and nothing running, the result is ScansOnly.
    const std::size_t sequences = allSequences(false).size();
    const std::size_t all = allSequences(true).size();
    if (all == 0) return NothingToProcess;
    if (postProcessingRuns()) return PostProcessing;
    return sequences == 0 ? ScansOnly : SequencesAvailable;
}

} // namespace KyrCmdTools
