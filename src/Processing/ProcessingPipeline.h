// The processing pipeline of a recorded sequence: which steps the options
// request, which of them the sequence still needs, and the functors that run
// them one after another on worker thread 4; the plug-in-wide processing
// state shown on the process command.
//
// The sequence's processing bits (bits 16 to 27 of its flags) are the only
// memory of what ran: each step sets its bit when it has run, so a failed or
// stopped step runs again next time. The planning below is pure; the
// builder (KyrCmdTools::queueSequenceProcessing, KyrCmdTools.h) applies it.
#pragma once

#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/SequenceScan.h"

#include "TamLib/FunctorThread.h"
#include "TamLib/GenericFunctor.h"

#include <cstdint>
#include <vector>

namespace KyrCmdTools {

using SequencePtr = Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Sequence>;

// Processing-step bits of a sequence.
inline constexpr std::uint32_t ProcessCaptured = 0x10000;  // set by the recording, never requested
inline constexpr std::uint32_t ProcessReplay = 0x20000;
inline constexpr std::uint32_t ProcessRegister = 0x40000;
inline constexpr std::uint32_t ProcessColor = 0x80000;
inline constexpr std::uint32_t ProcessStray = 0x100000;
inline constexpr std::uint32_t ProcessCloud = 0x200000;
inline constexpr std::uint32_t ProcessMarker = 0x400000;
inline constexpr std::uint32_t ProcessFQC = 0x800000;
inline constexpr std::uint32_t ProcessCompact = 0x1000000;  // a new base revision at the commit
// A difference here restarts processing; any pending bit here commits the project.
inline constexpr std::uint32_t ProcessRerunMask = 0x17E0000;
// The results the saving step stores.
inline constexpr std::uint32_t ProcessSaveMask = 0x5E0000;
// Followed by a final 3-D display.
inline constexpr std::uint32_t ProcessDisplayMask = 0xA00000;

// Whether two bit sets differ in a rerun step.
bool rerunStepsDiffer(std::uint32_t a, std::uint32_t b);
// Whether the request holds a bit of `mask` and the state lacks any bit of it.
bool stepGroupPending(std::uint32_t requested, std::uint32_t state, std::uint32_t mask);
// The state a run starts from: 0 when the done rerun steps differ from the
// requested ones by more than a missing point cloud, else `state`.
std::uint32_t stateBeforeRun(std::uint32_t state, std::uint32_t requested);

// The steps of a run, in the order they are queued.
enum class StepKind { Replay, Display3D, RingMarkers, Register, StrayPoints, ColorSmooth, Save, PointCloud, FQCAnalysis, Commit };
struct PlannedStep {
    StepKind kind;
    bool createBaseRevision = false;  // Commit only
    bool operator==(const PlannedStep&) const = default;
};
// What a run queues for `requested` on a sequence in `state` (taken after
// stateBeforeRun): the replay or else a display, ring markers, registration,
// stray points, colour smoothing, saving (the save group pending), point
// cloud, the quality-check chain, a display (the display group pending) and
// the commit (the rerun group pending; a new base revision when compacting is pending).
std::vector<PlannedStep> planProcessingSteps(std::uint32_t state, std::uint32_t requested);
// The quality-check chain: display, ring markers, point cloud, display, analysis.
std::vector<PlannedStep> markerAndCloudSteps();

// The bits the plug-in's options request for the sequence (0 for a null
// sequence or without options): "processReplay", "processCoarse",
// "processStray", "processColor", "processMarker", "processCloud", the named
// "processFQC" and "processCompactProject". Without "ShowDeveloperOptions"
// the point cloud is always requested; with "processFQC" the point cloud and
// the ring markers are left to the quality-check chain. Reads only: the
// stored options stay as the user set them.
std::uint32_t requestedProcessingSteps(const SequencePtr& sequence);

// The functor of a planned step for the sequence; null for the steps this
// build has no functor for (registration with loop closing, and the
// quality-check analysis), which a run leaves out. The commit's message is
// the sequence's display name and ": Processing done".
Vek_1_1::SmartPtr<Tamv6m2p4i30t0::GenericFunctor> makeProcessingStep(const PlannedStep& step, const SequencePtr& sequence);

// Queues the quality-check chain for the sequence on `thread`; the number of functors queued.
int queueMarkerAndCloudSteps(Vek_1_1::SmartPtr<Tamv6m2p4i30t0::FunctorThread> thread, SequencePtr sequence);

// For a processed sequence scan whose recording can be found and whose
// sequence's rerun steps no longer match the options: converts it back to a
// sequence and queues its processing (display in the host). The number of
// functors queued; 0 when nothing needed doing.
int reprocessSequenceScan(Vek_1_1::SmartPtr<Tamv6m2p4i30t0::FunctorThread> thread,
                          Vek_1_1::SmartPtr<Tamv6m2p4i30t0::SequenceScan> scan);

enum ProcessingState : int {
    NothingToProcess = 10000,    // neither a sequence nor a sequence scan
    SequencesAvailable = 30000,  // a sequence, nothing pending
    ScansOnly = 40000,           // sequence scans only, nothing pending
    PostProcessing = 50000,      // something to process and post-processing runs
};
// From the model (under the model lock) and postProcessingRuns().
ProcessingState processingState();

} // namespace KyrCmdTools
