/*
 * Queues two kinds of data work on the processing worker: converting chosen files, and colouring
 * from the selected frames. The conversion takes its input from a file choice and queues one
 * functor per file, while the colouring hands all frames to a single functor and closes with a
 * Stop. Both open the progress display before they look for the worker, and fail when there is
 * none.
 */
#include "src/Commands/SequenceDataCommands.h"
#include "src/Commands/CommandNeeds.h"

#include "src/Base/NotAvailable.h"
#include "src/Base/PluginServices.h"
#include "src/Base/ProgressChannel.h"
#include "src/Base/ServiceSlot.h"
#include "src/Base/VgLogging.h"
#include "src/Commands/SelectedObjects.h"
#include "src/Commands/SimpleToolbar.h"
#include "src/Commands/QualityCheckRuns.h"
#include "src/DataStructures/Frame.h"
#include "src/Devices/UIState.h"
#include "src/Processing/FileFunctors.h"
#include "src/Processing/KyrCmdTools.h"
#include "src/Processing/ProcessingSteps.h"

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

using Functor = SmartPtr<Tam::GenericFunctor>;

} // namespace

CommandState KyrCmdConvertFile::state(Tam::StateContext& context)
{
    return guarded(context, [](CommandRequirements& need) {
        return CommandNeeds::userInterfaceState(need) && CommandNeeds::noRunningWork(need);
    });
}

int KyrCmdConvertFile::run(Tam::StateContext&)
{
    // The depth-distortion conversion is the quality check's (QualityCheckRuns).
    const QualityCheckRuns* quality = ServiceSlot<QualityCheckRuns>::get();
    // Tested before the files are asked for, so nobody picks files for a conversion that cannot
    // run. The other modes do not need the service and go on without it.
    if (m_mode == Tam::ConvertQVR::kDepthDistortion && !quality) return reportNotAvailable(name());
    const std::vector<String> files = KyrCmdTools::getInputFiles(m_inputSelection);
    // No file chosen is a normal outcome, and leaving here keeps the progress display from opening
    // for nothing.
    if (files.empty()) return Tam::CommandResult::Done;
    configureDefaultProgress();
    updateProgressStatus();
    const SmartPtr<Tam::FunctorThread> worker = PluginServices::worker(PluginWorker::Processing);
    if (!worker) return Tam::CommandResult::Failed;
    // The list is not empty at this point: one file takes the first text, two or more the second.
    postProgressMessageRes(L"message:", files.size() < 2 ? 53053 : 53054, static_cast<int>(files.size()));
    // `quality` may be null in the other modes. It is dereferenced just in the depth-distortion
    // branch, which the check at the top has covered, so both tests must keep the same condition.
    for (const String& file : files)
        worker->addFunctorToQueue(m_mode == Tam::ConvertQVR::kDepthDistortion
                                      ? quality->conversion(file)
                                      : Functor(new Tam::ConvertQVR(file, static_cast<int>(m_mode))));
    return Tam::CommandResult::Done;
}

CommandState KyrCmdColorizeAllByFrame::state(Tam::StateContext& context)
{
    // The selection is not among the requirements, so the command stays enabled when no frame is
    // selected.
    return guarded(context, [](CommandRequirements& need) {
        return CommandNeeds::userInterfaceState(need) && CommandNeeds::projectFolder(need) &&
               CommandNeeds::noRunningWork(need);
    });
}

int KyrCmdColorizeAllByFrame::run(Tam::StateContext& context)
{
    KYR_LOG(1000, " Command over frame");
    switchToSimpleToolbar();
    configureDefaultProgress();
    updateProgressStatus();
    std::vector<SmartPtr<Tam::Object>> frames = selectedOfClass(context, Tam::Frame::Class());
    const SmartPtr<Tam::FunctorThread> worker = PluginServices::worker(PluginWorker::Processing);
    if (!worker) {
        KYR_LOG(1000, "no functor thread");
        return Tam::CommandResult::Failed;
    }
    // The list is moved into the functor, so `frames` must not be used after this line. One
    // functor gets the whole list and so sees all frames together.
    worker->addFunctorToQueue(Functor(new Tam::ColorizeAllByFrames(std::move(frames))));
    worker->addFunctorToQueue(Functor(new Tam::Stop(String(L"Main"))));
    return Tam::CommandResult::Done;
}
