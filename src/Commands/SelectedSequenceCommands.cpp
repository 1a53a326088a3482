/*
 * Turns the selected objects into work for the processing worker thread. The shared base checks
 * the requirements in state(), then run() resolves each object to a sequence and passes it to the
 * callback its constructor was given. The derived commands differ just in token, label and
 * callback, built by singleStep(), displayThen() or an inline lambda. A callback changes the
 * sequence's processing state at once on the calling thread, while the functors it queues do their
 * work later on the worker. Their order in the queue is therefore the order of processing, and one
 * Stop closes the batch.
 */
#include "src/Commands/SelectedSequenceCommands.h"
#include "src/Commands/CommandNeeds.h"

#include "src/Base/PluginServices.h"
#include "src/Base/ProgressChannel.h"
#include "src/Base/VgLogging.h"
#include "src/Commands/SelectedObjects.h"
#include "src/Commands/SimpleToolbar.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/SequenceScan.h"
#include "src/Devices/UIState.h"
#include "src/Processing/CommitProject.h"
#include "src/Processing/KyrCmdTools.h"
#include "src/Processing/ProcessingPipeline.h"
#include "src/Processing/ProcessingSteps.h"
#include "src/Processing/RecordingFunctors.h"
#include "src/Processing/RegisterSequence.h"
#include "src/Processing/SaveSequence.h"
#include "src/Processing/SequencePointCloud.h"

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

using Functor = SmartPtr<Tam::GenericFunctor>;
using SequencePtr = SmartPtr<Tam::Sequence>;

// The sequence an object of the selection stands for; a point cloud is turned
// back into its sequence. Null, with the reason in `why`, when it gives none.
SequencePtr sequenceOf(const SmartPtr<Tam::Object>& object, String& why)
{
    // A null object also ends up at the last text, because dynamic_cast of a null pointer yields
    // null in both tests.
    if (auto* sequence = dynamic_cast<Tam::Sequence*>(object.get())) return SequencePtr(sequence);
    // The conversion fills `why` itself when it fails, so the caller can report the reason without
    // knowing which branch was taken.
    if (dynamic_cast<Tam::SequenceScan*>(object.get())) return KyrCmdTools::convertFrom(object, false, &why);
    why = String(L"it is neither a sequence nor a point cloud");
    return {};
}

// The strings live in the plug-in's own module, so that module is named explicitly for the lookup.
String resourceText(std::uint32_t id) { return String::loadFromResource(id, &PluginServices::resourceModule()); }

// A single processing step: what it resets, the step, and the commit text's suffix.
struct SingleStep {
    std::uint32_t clears;  // processing-state bits reset before queueing
    bool replay;           // the state becomes "captured" only, no display before the step
    std::uint32_t doneTextId;
    std::function<Functor(const SequencePtr&)> make;
};

// Builds the callback shared by the single-step commands. The lambda holds its own copy of `step`,
// because it is called long after the constructor's temporary is gone. For two sequences a colour
// run queues 2 x 5 functors and run() adds the Stop, 11 in all; a replay queues 2 x 4 + 1 = 9.
KyrCmdSelectedSequences::PerSequence singleStep(SingleStep step)
{
    return [step](Tam::FunctorThread& worker, const SequencePtr& sequence) {
        // Just one of the two state changes happens: a replay ignores `clears`, which is why its
        // command passes 0. Both take effect before the functors below are queued, so these find
        // the state already changed.
        if (step.replay)
            sequence->processState(Tam::Sequence::Captured);
        else
            sequence->processClearState(step.clears);
        if (!step.replay) worker.addFunctorToQueue(Functor(new Tam::Display3DSequence(sequence)));
        // The functor is created here on the calling thread, but it works on the sequence when the
        // worker reaches it. The save must stay behind it in the queue, or it would store the
        // sequence as it was before the step.
        worker.addFunctorToQueue(step.make(sequence));
        worker.addFunctorToQueue(Functor(new Tam::SaveSequence(sequence)));
        worker.addFunctorToQueue(Functor(new Tam::Display3DSequence(sequence)));
        // The commit text is put together now, so it carries the display name the sequence has at
        // queueing time.
        worker.addFunctorToQueue(
            Functor(new Tam::CommitProject(sequence->getDisplayName() + resourceText(step.doneTextId), false)));
    };
}

// Adapts a step class whose constructor takes just the sequence. A step that needs further
// arguments supplies its own lambda, as KyrCmdProcessCloud does.
template <class StepType>
std::function<Functor(const SequencePtr&)> stepOf()
{
    return [](const SequencePtr& s) { return Functor(new StepType(s)); };
}

// A 3-D display, then the step (after resetting `clears`).
template <class StepType>
KyrCmdSelectedSequences::PerSequence displayThen(std::uint32_t clears)
{
    return [clears](Tam::FunctorThread& worker, const SequencePtr& sequence) {
        // A mask of 0 leaves the processing state untouched, which the frame-details command
        // relies on since it invalidates nothing.
        if (clears) sequence->processClearState(clears);
        worker.addFunctorToQueue(Functor(new Tam::Display3DSequence(sequence)));
        worker.addFunctorToQueue(Functor(new StepType(sequence)));
    };
}

} // namespace

// The callback is taken by value and moved into the member, where it serves each later run, so it
// must not keep anything from one run to the next.
KyrCmdSelectedSequences::KyrCmdSelectedSequences(const wchar_t* token, std::uint32_t labelId, PerSequence perSequence)
    : KyrCmdOnUIThread(token), m_labelId(labelId), m_perSequence(std::move(perSequence))
{
}

CommandState KyrCmdSelectedSequences::state(Tam::StateContext& context)
{
    // The && chain stops at the first requirement that is not met, so the selection is looked at
    // last. Its text depends on the target: a command invoked on an unsuitable object hears that
    // the selection holds no sequence, one without a target that nothing is selected.
    return guarded(context, [&context](CommandRequirements& need) {
        return CommandNeeds::userInterfaceState(need) && CommandNeeds::projectFolder(need) &&
               CommandNeeds::noRunningWork(need) &&
               need(!selectedSequencesAndScans(context).empty(),
                    context.target ? "the selection holds no sequence or sequence scan" : "nothing is selected");
    });
}

int KyrCmdSelectedSequences::run(Tam::StateContext& context)
{
    switchToSimpleToolbar();
    configureDefaultProgress();
    updateProgressStatus();
    // The selection is read again here and not taken over from state(), as it may have changed in
    // between.
    const auto objects = selectedSequencesAndScans(context);
    const SmartPtr<Tam::FunctorThread> worker = PluginServices::worker(PluginWorker::Processing);
    // Leaving here comes before any sequence has had its state reset, so a missing worker costs no
    // processing results.
    if (!worker) return Tam::CommandResult::Failed;
    // Zero or one object takes the first text, two or more the second. The number counts selected
    // objects, including those left out below.
    postProgressMessageRes(L"message:", objects.size() < 2 ? 53032 : 53033, resourceText(m_labelId).c_str(),
                           static_cast<int>(objects.size()));
    int queued = 0;
    for (const auto& object : objects) {
        // Declared inside the loop so that a reason from one object cannot appear in the message
        // for the next.
        String why;
        if (const SequencePtr sequence = sequenceOf(object, why)) {
            m_perSequence(*worker, sequence);
            ++queued;
            continue;
        }
        // Left out, and the user is told why.
        const String text = String::format(L"%s gives no sequence to process (%s); it is left out",
                                           object->getName().c_str(), why.c_str());
        KYR_LOG(1, L"%s: %s", name().c_str(), text.c_str());
        postProgressMessage(L"error:", L"%s", text.c_str());
    }
    // Queued even when no object gave a sequence, so the batch is closed either way. With three
    // objects of which one converts the result is Done; with two of which none converts it is
    // Failed; an empty selection counts as Done.
    worker->addFunctorToQueue(Functor(new Tam::Stop(String(L"Main"))));
    // A selection of which nothing could be processed has not been processed.
    return queued > 0 || objects.empty() ? Tam::CommandResult::Done : Tam::CommandResult::Failed;
}

KyrCmdProcessScan::KyrCmdProcessScan()
    : KyrCmdSelectedSequences(L"KyrCmd:ProcessScan", 53034,
                              [](Tam::FunctorThread& worker, const SequencePtr& sequence) {
                                  // The callback gets a reference but the helper wants a smart
                                  // pointer, so the worker is wrapped again. No state is reset
                                  // here; choosing the steps is left to the helper.
                                  KyrCmdTools::queueSequenceProcessing(SmartPtr<Tam::FunctorThread>(&worker), sequence,
                                                                       true);
                              })
{
}

KyrCmdProcessReplay::KyrCmdProcessReplay()
    : KyrCmdSelectedSequences(L"KyrCmd:ProcessReplay", 53035, singleStep({0, true, 53036, stepOf<::ReplaySequence>()}))
{
}

// The masks shrink along the processing chain: 0x3C0000 covers bits 18 to 21, colour starts at bit
// 19, stray points at bit 20 and the cloud at bit 21. Each step thus resets its own bit and those
// of the steps after it, and keeps the earlier results.
KyrCmdProcessRegister::KyrCmdProcessRegister()
    : KyrCmdSelectedSequences(L"KyrCmd:ProcessRegister", 53037,
                              singleStep({0x3C0000, false, 53038, stepOf<Tam::RegisterSequence>()}))
{
}

KyrCmdProcessColor::KyrCmdProcessColor()
    : KyrCmdSelectedSequences(L"KyrCmd:ProcessColor", 53039,
                              singleStep({0x380000, false, 53040, stepOf<Tam::ColorSmoothSequence>()}))
{
}

KyrCmdProcessStrayPoints::KyrCmdProcessStrayPoints()
    : KyrCmdSelectedSequences(L"KyrCmd:ProcessStrayPoints", 53041,
                              singleStep({0x300000, false, 53042, stepOf<Tam::StrayPointsFilterSequence>()}))
{
}

KyrCmdProcessCloud::KyrCmdProcessCloud()
    : KyrCmdSelectedSequences(L"KyrCmd:ProcessCloud", 53043,
                              singleStep({0x200000, false, 53044, [](const SequencePtr& s) {
                                              return Functor(new Tam::SequencePointCloud(s, true));
                                          }}))
{
}

// 0x7C0000 covers bits 18 to 22, one bit more than the registration command resets.
KyrCmdDetectRingMarker::KyrCmdDetectRingMarker()
    : KyrCmdSelectedSequences(L"KyrCmd:DetectRingMarker", 53046, displayThen<Tam::DetectRingMarkerSequence>(0x7C0000))
{
}

KyrCmdFrameDetails::KyrCmdFrameDetails()
    : KyrCmdSelectedSequences(L"KyrCmd:FrameDetails", 53045, displayThen<Tam::FrameDetailsSequence>(0))
{
}
