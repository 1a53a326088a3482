/*
 * Queues the quality check of selected sequences and the report over a chosen folder, both built
 * by the installed QualityCheckRuns. For the check, the base class gets queueQualityCheck as its
 * callback, which puts the preparing steps and then the analysis on the worker. Both run methods
 * look up the service first and answer that the command is not available when the slot is empty.
 */
#include "src/Commands/QualityCheckCommands.h"
#include "src/Commands/CommandNeeds.h"

#include "src/Base/NotAvailable.h"
#include "src/Base/PluginServices.h"
#include "src/Base/ProgressChannel.h"
#include "src/Base/ServiceSlot.h"
#include "src/Commands/QualityCheckRuns.h"
#include "src/Processing/KyrCmdTools.h"
#include "src/Processing/ProcessingPipeline.h"

#include "TamLib/DlgFilename.h"
#include "TamLib/FunctorThread.h"

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// The pipeline's quality-check chain up to the analysis, then the analysis itself.
void queueQualityCheck(Tam::FunctorThread& worker, const SmartPtr<Tam::Sequence>& sequence)
{
    const QualityCheckRuns* runs = ServiceSlot<QualityCheckRuns>::get();
    if (!runs) return;
    // Has to precede the check, which works on the markers and the point cloud that these steps
    // produce.
    KyrCmdTools::queueMarkerAndCloudSteps(SmartPtr<Tam::FunctorThread>(&worker), sequence);
    worker.addFunctorToQueue(runs->check(sequence));
}

} // namespace

KyrCommand_FinalQualityCheck::KyrCommand_FinalQualityCheck()
    : KyrCmdSelectedSequences(L"KyrCmd:FinalQualityCheck", kLabel, queueQualityCheck)
{
}

int KyrCommand_FinalQualityCheck::run(Tam::StateContext& context)
{
    // Tested before the base class runs, so a missing service leads to the report instead of a
    // batch without its analysis.
    if (!ServiceSlot<QualityCheckRuns>::get()) return reportNotAvailable(name());
    return KyrCmdSelectedSequences::run(context);
}

CommandState KyrCommand_FQCReport::state(Tam::StateContext& context)
{
    return guarded(context, [](CommandRequirements& need) { return CommandNeeds::noRunningWork(need); });
}

int KyrCommand_FQCReport::run(Tam::StateContext&)
{
    const QualityCheckRuns* runs = ServiceSlot<QualityCheckRuns>::get();
    if (!runs) return reportNotAvailable(name());
    Tam::DlgFilename chooser(true, true);
    chooser.setTitle(String(kTitle));
    // This system's calibration data root stands where a station keeps its quality-check data.
    const String root = runs->reportFolder();
    // An empty root falls back to the fixed start folder.
    chooser.setStartDirectory(root.isEmpty() ? String(kStartFolder) : root);
    // A cancelled choice returns before the progress display is configured, so what it shows stays
    // as it was.
    if (!chooser.show()) return Tam::CommandResult::Done;
    const String folder = chooser.getResult();
    configureDefaultProgress();
    updateProgressStatus();
    const SmartPtr<Tam::FunctorThread> worker = PluginServices::worker(PluginWorker::Processing);
    if (!worker) return Tam::CommandResult::Failed;
    worker->addFunctorToQueue(runs->reportTable(folder));
    return Tam::CommandResult::Done;
}
