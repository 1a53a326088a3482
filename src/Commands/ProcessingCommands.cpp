/*
 * Checks whether post-processing may start and fills the queue of the processing worker with the
 * steps for each sequence. Both run methods set up the progress display, post a message with the
 * number of items, queue the steps and close the batch with a single Stop("Main"). They return
 * once the steps are queued, so the results are not there yet when the command reports Done.
 * KyrCmdProcess takes its sequences from the project and doubles as the stop switch;
 * KyrCmdProcessFromFile makes a new sequence from each chosen file.
 */
#include "src/Commands/ProcessingCommands.h"
#include "src/Commands/CommandNeeds.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/Base/ProgressChannel.h"
#include "src/Commands/SimpleToolbar.h"
#include "src/DataStructures/Sequence.h"
#include "src/Devices/UIState.h"
#include "src/DataStructures/SequenceScan.h"
#include "src/Processing/KyrCmdTools.h"
#include "src/Processing/ProcessingPipeline.h"
#include "src/Processing/ProcessingSteps.h"

#include "src/Processing/FileFunctors.h"

#include "TamLib/EasyRegistration.h"
#include "TamLib/FunctorThread.h"
#include "TamLib/Models.h"

#include <algorithm>

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// The status that asks pending post-processing to stop.
constexpr int kStopProcessing = 23;

// The recording check is reached only when the user-interface check holds.
bool commonConditions(CommandRequirements& need)
{
    return CommandNeeds::userInterfaceState(need) && CommandNeeds::noRecording(need);
}

void openDefaultProgress()
{
    configureDefaultProgress();
    updateProgressStatus();
}

void queueStopMain(Tam::FunctorThread& worker)
{
    worker.addFunctorToQueue(SmartPtr<Tam::GenericFunctor>(new Tam::Stop(String(L"Main"))));
}

} // namespace

CommandState KyrCmdProcess::state(Tam::StateContext& context)
{
    return guarded(
        context,
        [](CommandRequirements& need) {
            return commonConditions(need) && CommandNeeds::projectFolder(need) && CommandNeeds::noScanPlacement(need);
        },
        [] { return KyrCmdTools::postProcessingRuns() ? CommandState::Pressed : CommandState::NotPressed; });
}

int KyrCmdProcess::run(Tam::StateContext&)
{
    // The same test makes state() answer Pressed, so the pressed button stops and the released one
    // starts. Stopping takes nothing out of the queue.
    if (KyrCmdTools::postProcessingRuns()) {
        // The queued steps read the status and end.
        setProgressStatus(kStopProcessing);
        removeProgressControls();
    } else {
        openDefaultProgress();
        std::vector<SmartPtr<Tam::Object>> objects = KyrCmdTools::allSequences(true);
        const SmartPtr<Tam::FunctorThread> worker = PluginServices::worker(PluginWorker::Processing);
        if (!worker) return Tam::CommandResult::Failed;
        // Text 53051 serves none or one object, 53052 several. An empty project still gets the
        // message and the closing Stop.
        postProgressMessageRes(L"message:", objects.size() <= 1 ? 53051 : 53052, static_cast<int>(objects.size()));
        for (const auto& object : objects) {
            // The list mixes both classes, and an object of neither is passed over. The new
            // SmartPtr is built from a raw pointer the vector already owns, which relies on the
            // reference count living in the object itself.
            if (auto* sequence = dynamic_cast<Tam::Sequence*>(object.get()))
                KyrCmdTools::queueSequenceProcessing(worker, SmartPtr<Tam::Sequence>(sequence), true);
            else if (auto* scan = dynamic_cast<Tam::SequenceScan*>(object.get()))
                KyrCmdTools::reprocessSequenceScan(worker, SmartPtr<Tam::SequenceScan>(scan));
        }
        queueStopMain(*worker);
        // The last references to model objects go under the model lock.
        const Tam::AllocMain lock(Tam::Models::instance().context(-1));
        // The explicit clear is needed: locals are destroyed in reverse order, so the lock would
        // be gone before the vector released its references.
        objects.clear();
    }
    // After queueing: the toolbar shows the processing image while the work runs.
    switchToSimpleToolbar();
    return Tam::CommandResult::Done;
}

CommandState KyrCmdProcessFromFile::state(Tam::StateContext& context)
{
    return guarded(context, [](CommandRequirements& need) {
        return commonConditions(need) && CommandNeeds::noPendingProcessing(need);
    });
}

unsigned KyrCmdProcessFromFile::inputKinds()
{
    using namespace KyrCmdTools;
    // The kinds are bits joined with OR, so several options may add the same one. Without options
    // only these two are offered.
    unsigned kinds = HandheldRecordings | AllFiles;
    const SmartPtr<Options> options = PluginServices::opts();
    if (!options) return kinds;
    const auto flag = [&](const OptionKey<bool>& key) { return getOptionValue<bool>(*options, key); };
    if (flag(L"OpenNISupport")) kinds |= OpenNIRecordings;
    if (flag(L"OpenNI2Support")) kinds |= CaptureFiles | OpenNIRecordings;
    if (flag(L"R200Support")) kinds |= CaptureFiles;
    if (flag(L"F200Support")) kinds |= CaptureFiles;
    if (flag(L"SR300Support")) kinds |= CaptureFiles;
    if (flag(L"VideoSupport")) kinds |= VideoFiles;
    if (flag(L"ShowDeveloperOptions")) kinds |= ProcessedRecordings;
    return kinds;
}

int KyrCmdProcessFromFile::run(Tam::StateContext&)
{
    // A project is created only when there is no project directory, and a failure ends the command
    // before any file is asked for.
    if (!KyrCmdTools::hasProjectDirectory() && !KyrCmdTools::createProject()) return Tam::CommandResult::Failed;
    const std::vector<String> files = KyrCmdTools::getInputFiles(inputKinds());
    // An empty choice counts as done and leaves the progress display untouched.
    if (files.empty()) return Tam::CommandResult::Done;
    const SmartPtr<Options> options = PluginServices::opts();
    if (!options) return Tam::CommandResult::Failed;
    openDefaultProgress();
    const SmartPtr<Tam::FunctorThread> worker = PluginServices::worker(PluginWorker::Processing);
    if (!worker) return Tam::CommandResult::Failed;
    const int repeat = getOptionValue<int>(*options, L"processRepeat");
    // The number covers all rounds: 3 files with "processRepeat" 2 give 6. A value of 0 or below
    // gives 0, and the loop below then does not run.
    postProgressMessageRes(L"message:", files.size() <= 1 ? 53053 : 53054,
                           std::max(repeat, 0) * static_cast<int>(files.size()));
    for (int round = 0; round < repeat; ++round) {
        for (const String& file : files) {
            // Called anew in each round, so a repeated file is not processed on the sequence of
            // the round before. A null result skips that file and the others go on.
            const SmartPtr<Tam::Sequence> sequence = KyrCmdTools::autoSequence(file, options->loopInitMode());
            if (!sequence) continue;
            // A file is always replayed; the other steps follow the options.
            const bool replay = options->processReplay();
            options->processReplay(true);
            KyrCmdTools::queueSequenceProcessing(worker, sequence, true);
            // The user's own value goes back right after the queueing, so the forced replay does
            // not stay behind in the shared options.
            options->processReplay(replay);
        }
    }
    queueStopMain(*worker);
    // Queued behind Stop("Main"), as the last entry of this batch.
    if (getOptionValue<bool>(*options, L"processExit"))
        worker->addFunctorToQueue(SmartPtr<Tam::GenericFunctor>(new Tam::CloseQuarn()));
    return Tam::CommandResult::Done;
}
