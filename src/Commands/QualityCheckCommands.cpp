#include "src/Commands/QualityCheckCommands.h"

#include "src/Base/NotAvailable.h"
#include "src/Base/PluginServices.h"
#include "src/Base/ServiceSlot.h"
#include "src/Base/VgLogging.h"
#include "src/Commands/ExportCommands.h"
#include "src/Commands/QualityCheckRuns.h"

#include "TamLib/FunctorThread.h"

using Vek_1_1::SmartPtr;

int KyrCommand_FinalQualityCheck::execute(Tam::StateContext& context)
{
    const QualityCheckRuns* runs = ServiceSlot<QualityCheckRuns>::get();
    if (!runs) return reportNotAvailable(name());
    const SmartPtr<Tam::FunctorThread> worker = PluginServices::worker(4);
    if (!worker) return Tam::CommandResult::Failed;
    const std::vector<SmartPtr<Tam::Sequence>> sequences = selectedSequences(context);
    KYR_LOG(5, " final quality check of %d sequences", static_cast<int>(sequences.size()));
    for (const SmartPtr<Tam::Sequence>& sequence : sequences) worker->addFunctorToQueue(runs->check(sequence));
    return Tam::CommandResult::Done;
}

int KyrCommand_FQCReport::execute(Tam::StateContext&)
{
    const QualityCheckRuns* runs = ServiceSlot<QualityCheckRuns>::get();
    if (!runs) return reportNotAvailable(name());
    const SmartPtr<Tam::FunctorThread> worker = PluginServices::worker(4);
    if (!worker) return Tam::CommandResult::Failed;
    worker->addFunctorToQueue(runs->reportTable(runs->reportFolder()));
    return Tam::CommandResult::Done;
}
