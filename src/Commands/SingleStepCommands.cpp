/*
 * Runs one fixed processing step on each selected sequence, whatever the command. The derived
 * constructors just fill in a Step record, and the base class does the rest: state() decides
 * whether the command is enabled, run() changes the processing state at once and queues the
 * functors for the worker. Since the worker takes them up later, the queue order carries the
 * logic: display, step, save, display, commit. A new step needs a new record and no change to
 * run().
 */
#include "src/Commands/SingleStepCommands.h"

#include "src/Base/PluginServices.h"
#include "src/Base/ProgressChannel.h"
#include "src/Commands/ExportCommands.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/SequenceScan.h"
#include "src/Devices/UIState.h"
#include "src/Processing/CommitProject.h"
#include "src/Processing/KyrCmdTools.h"
#include "src/Processing/ProcessingSteps.h"
#include "src/Processing/RecordingFunctors.h"
#include "src/Processing/RegisterSequence.h"
#include "src/Processing/SaveSequence.h"
#include "src/Processing/SequencePointCloud.h"

#include "TamLib/FunctorThread.h"

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

using Functor = SmartPtr<Tam::GenericFunctor>;

// The sequence an object of the selection stands for; a point cloud is turned back into its sequence.
SmartPtr<Tam::Sequence> sequenceOf(const SmartPtr<Tam::Object>& object)
{
    // Objects of another class, and a null object, fail both casts and give null, which run()
    // takes as a sign to skip them.
    if (auto* sequence = dynamic_cast<Tam::Sequence*>(object.get())) return SmartPtr<Tam::Sequence>(sequence);
    if (dynamic_cast<Tam::SequenceScan*>(object.get())) return KyrCmdTools::convertFrom(object, false);
    return {};
}

String resourceText(std::uint32_t id) { return String::loadFromResource(id, &PluginServices::resourceModule()); }

// Fits steps built from the sequence alone; the point cloud step takes a second argument and
// brings its own lambda.
template <class StepType>
KyrCmdSingleStep::StepFactory stepOf()
{
    return [](const SmartPtr<Tam::Sequence>& s) { return Functor(new StepType(s)); };
}

} // namespace

KyrCmdSingleStep::KyrCmdSingleStep(const wchar_t* token, Step step) : KyrCmdOnUIThread(token), m_step(std::move(step)) {}

CommandState KyrCmdSingleStep::state(Tam::StateContext& context)
{
    // The cheap global conditions come first, and && keeps the selection from being gathered
    // unless they all hold.
    return guarded(context, [&context] {
        return bool(KyrStartup::uiState()) && KyrCmdTools::hasProjectDirectory() && !KyrCmdTools::recordingRuns() &&
               !KyrCmdTools::postProcessingRuns() && !selectedSequencesAndScans(context).empty();
    });
}

int KyrCmdSingleStep::run(Tam::StateContext& context)
{
    configureDefaultProgress();
    updateProgressStatus();
    const auto objects = selectedSequencesAndScans(context);
    const SmartPtr<Tam::FunctorThread> worker = PluginServices::worker(4);
    // Returns before any state is reset, so the sequences keep their results when there is no
    // worker.
    if (!worker) return Tam::CommandResult::Failed;
    postProgressMessageRes(L"message:", objects.size() < 2 ? 53032 : 53033, resourceText(m_step.titleId).c_str(),
                           static_cast<int>(objects.size()));
    // Loaded once ahead of the loop, because the text is the same for each sequence and just the
    // name in front of it changes.
    const String doneText = resourceText(m_step.doneTextId);
    for (const auto& object : objects) {
        const SmartPtr<Tam::Sequence> sequence = sequenceOf(object);
        // A skipped object gets no message and does not alter the result, which is Done once the
        // worker has been found.
        if (!sequence) continue;
        // A replay sets the state to Captured and ignores `clears`; the other steps drop just the
        // bits in their mask.
        if (m_step.replay)
            sequence->processState(Tam::Sequence::Captured);
        else
            sequence->processClearState(m_step.clears);
        if (!m_step.replay) worker->addFunctorToQueue(Functor(new Tam::Display3DSequence(sequence)));
        // The step goes in ahead of the save and the second display, so that these two deal with
        // its result.
        worker->addFunctorToQueue(m_step.make(sequence));
        worker->addFunctorToQueue(Functor(new Tam::SaveSequence(sequence)));
        worker->addFunctorToQueue(Functor(new Tam::Display3DSequence(sequence)));
        worker->addFunctorToQueue(Functor(new Tam::CommitProject(sequence->getDisplayName() + doneText, false)));
    }
    // Stands outside the loop: one Stop ends the whole batch, so three sequences of a registration
    // give 3 x 5 + 1 = 16 functors.
    worker->addFunctorToQueue(Functor(new Tam::Stop(String(L"Main"))));
    return Tam::CommandResult::Done;
}

KyrCmdProcessReplay::KyrCmdProcessReplay()
    : KyrCmdSingleStep(L"KyrCmd:ProcessReplay", {0, true, 53035, 53036, stepOf<::ReplaySequence>()})
{
}

// Bits 18 to 21 are reset, which includes those the colour, stray-point and cloud commands reset.
KyrCmdProcessRegister::KyrCmdProcessRegister()
    : KyrCmdSingleStep(L"KyrCmd:ProcessRegister", {0x3C0000, false, 53037, 53038, stepOf<Tam::RegisterSequence>()})
{
}

// Without bit 18, the lowest bit of the registration mask, so the colour step leaves that part of
// the state alone.
KyrCmdProcessColor::KyrCmdProcessColor()
    : KyrCmdSingleStep(L"KyrCmd:ProcessColor", {0x380000, false, 53039, 53040, stepOf<Tam::ColorSmoothSequence>()})
{
}

KyrCmdProcessStrayPoints::KyrCmdProcessStrayPoints()
    : KyrCmdSingleStep(L"KyrCmd:ProcessStrayPoints",
                       {0x300000, false, 53041, 53042, stepOf<Tam::StrayPointsFilterSequence>()})
{
}

// Resets bit 21 alone, the one bit that the masks of registration, colour and stray points also
// contain.
KyrCmdProcessCloud::KyrCmdProcessCloud()
    : KyrCmdSingleStep(L"KyrCmd:ProcessCloud", {0x200000, false, 53043, 53044, [](const SmartPtr<Tam::Sequence>& s) {
                                                    return Functor(new Tam::SequencePointCloud(s, true));
                                                }})
{
}
