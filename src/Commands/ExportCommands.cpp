/*
 * Runs the export, scan-loading and project commands. The state methods mostly pass a rule to
 * guarded(), while the load command works out its answer from the selected sequence and reuses it
 * when it runs. The work itself goes to the host's commands through KyrCmdTools::excuteCmd, to the
 * background loader, or to the processing worker's queue. The XML export is called back once per
 * sequence by its base class and gathers written paths and failures in members that run() resets
 * first. Code that touches the model tree holds the allocation lock.
 */
#include "src/Commands/ExportCommands.h"
#include "src/Commands/CommandNeeds.h"

#include "src/Commands/CommandFailure.h"
#include "src/Commands/PluginToolbar.h"
#include "src/Commands/SelectedObjects.h"

#include "src/Base/PluginServices.h"
#include "src/Base/ProgressChannel.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/SequenceScan.h"
#include "src/Devices/UIState.h"
#include "src/Processing/CommitProject.h"
#include "src/Processing/KyrCmdTools.h"
#include "src/Processing/ProcessingSteps.h"

#include "TamLib/EasyRegistration.h"
#include "TamLib/FunctorThread.h"
#include "TamLib/Models.h"
#include "TamLib/PointSet.h"
#include "TamLib/TreeObjects.h"

#include <algorithm>
#include <optional>
#include <system_error>

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

// Turns a display name into a path that does not exist yet, by cleaning the name and then trying
// numbered variants. An empty path is the failure answer, which the caller has to test before
// writing.
std::filesystem::path xmlExportPath(const std::filesystem::path& folder, const String& displayName)
{
    String name = displayName;
    // makeValidName changes its argument in place, hence the copy of the constant display name.
    KyrCmdTools::makeValidName(name);
    std::wstring base(name.view());
    // Leading dots would hide the file or climb out of the folder.
    base.erase(0, base.find_first_not_of(L'.'));
    // Reached with nothing left when the name was empty or all dots: for "..." the search finds no
    // other character and the erase takes the whole string, while "..a" keeps "a".
    if (base.empty()) return {};
    std::error_code ec;
    // The first try has no number. With "Scan.xml" and "Scan_2.xml" present, n = 3 gives
    // "Scan_3.xml". If all 9999 names are refused, the empty path below is returned.
    for (int n = 1; n < 10000; ++n) {
        const std::wstring file = n == 1 ? base + L".xml" : base + L"_" + std::to_wstring(n) + L".xml";
        const std::filesystem::path path = folder / file;
        // exists() also answers false when the check itself fails, so the error code must be clear
        // too before a name counts as free.
        if (!std::filesystem::exists(path, ec) && !ec) return path;
    }
    return {};
}

namespace {
bool noRunAndNoPlacement(CommandRequirements& need)
{
    return CommandNeeds::noRunningWork(need) && CommandNeeds::noScanPlacement(need);
}

// The rule of both export commands; this host's viewer is always usable.
bool exportAllowed(CommandRequirements& need)
{
    // The rules are asked from left to right and the first that fails ends the chain, so the later
    // ones are not evaluated.
    return CommandNeeds::userInterfaceState(need) && CommandNeeds::projectFolder(need) && noRunAndNoPlacement(need);
}
} // namespace

CommandState KyrCmdExportCloud::state(Tam::StateContext& context) { return guarded(context, exportAllowed); }

int KyrCmdExportCloud::run(Tam::StateContext&)
{
    Tam::Models& models = Tam::Models::instance();
    Tam::AllocMain lock(models.context(-1));
    Tam::RootObject* root = models.theRoot(-1);
    Tam::SelectionList* selection = root ? root->getSelectionList() : nullptr;
    Tam::PtSetFolder* scans = root ? root->inqDefaultScansFolder() : nullptr;
    // Tested before the selection is touched, so a failure here leaves the user's selection as it
    // was.
    if (!selection || !scans) return Tam::CommandResult::Failed;
    // The exporter is given no argument for the folder; it is handed over as the sole selected
    // object, so the old selection has to go first.
    selection->removeAll();
    selection->add(scans);
    return KyrCmdTools::excuteCmd(String(L"PtSetFolder:ExportScanPointClouds"), true, 10)
        .value_or(Tam::CommandResult::Failed);
}

CommandState KyrCmdExportXML::state(Tam::StateContext& context) { return guarded(context, exportAllowed); }

// The base class gets the per-sequence work as a callback bound to this object; write() returns
// nothing, so it passes its outcome through m_written and m_result.
KyrCmdExportXML::KyrCmdExportXML()
    : KyrCmdSelectedSequences(L"KyrCmd:ExportXML", 53037,
                              [this](Tam::FunctorThread&, const SmartPtr<Tam::Sequence>& sequence) { write(*sequence); })
{
}

// The members are reset before the base class runs, because the same command object can run
// repeatedly and would otherwise report the files and failure of an earlier run.
int KyrCmdExportXML::run(Tam::StateContext& context)
{
    m_written.clear();
    m_result = Tam::CommandResult::Done;
    const int result = KyrCmdSelectedSequences::run(context);
    // A result other than Done from the base class comes first; m_result counts only when the base
    // run itself ended Done. With three sequences of which the second fails, m_written holds two
    // paths and the failure code is returned.
    return result != Tam::CommandResult::Done ? result : m_result;
}

// Writes one sequence. A failure is stored in m_result and a later success does not set it back to
// Done, so one bad sequence marks the whole run; a second failure replaces the stored code.
void KyrCmdExportXML::write(Tam::Sequence& sequence)
{
    const String directory = KyrCmdTools::projectDirectory();
    if (directory.isEmpty()) {
        m_result =
            reportCommandFailure(name(), String(L"no project is open: there is no project folder to export into"), 1);
        return;
    }
    const std::filesystem::path folder = std::filesystem::path(directory.view()) / "XML";
    std::error_code ec;
    // The error_code overload keeps a file system failure from throwing out of the callback, which
    // would end the export of the remaining sequences.
    std::filesystem::create_directories(folder, ec);
    const std::filesystem::path path = xmlExportPath(folder, sequence.getDisplayName());
    const String what = String(L"the sequence ") + sequence.getDisplayName();
    // A sequence that cannot be written is left out; the others still are.
    if (path.empty()) {
        m_result = reportCommandFailure(name(), what + String(L" has no name a file can take"), 1);
        return;
    }
    if (sequence.writeTo(String(path.wstring()), 0) != 0) {
        m_result = reportCommandFailure(name(), what + String(L" cannot be written to ") + String(path.wstring()), 1);
        return;
    }
    // Recorded only after writeTo answered 0, so the list holds no path whose write was reported
    // as failed.
    m_written.push_back(path);
}

namespace {
// The scans of the first selected object when it is a sequence (its frames
// that hold a point set, then the scans among its children); nothing otherwise.
std::optional<std::vector<SmartPtr<Tam::PtSetObject>>> sequenceScans(const Tam::StateContext& context)
{
    // Only the first selected object decides; further selected sequences are ignored. No value
    // means "not a sequence", whereas an empty list means "a sequence without scans", and state()
    // answers the two differently.
    auto* sequence = dynamic_cast<Tam::Sequence*>(firstSelectedObject(context));
    if (!sequence) return std::nullopt;
    std::vector<SmartPtr<Tam::PtSetObject>> scans;
    if (const Tam::Frames* frames = sequence->frames())
        for (std::uint32_t i = 0; i < frames->size(); ++i)
            if (Tam::Frame* frame = frames->get(i); frame && frame->getPointSet()) scans.emplace_back(frame);
    // The static_cast in the callback relies on the class filter passed as the visitor's second
    // argument; widening that filter would make the cast invalid. Returning true for each object
    // keeps the visit from being cut short.
    sequence->classTypeVisitor(
        [&](Tam::Object& object) {
            auto& scan = static_cast<Tam::PtSetObject&>(object);
            if (scan.getPointSet()) scans.emplace_back(&scan);
            return true;
        },
        Tam::PtSetObject::Class(), false);
    return scans;
}
} // namespace

// Besides the menu state this gives execute() its direction: NotPressed means load, Pressed means
// unload. A change to the mark therefore changes what a click does.
CommandState KyrCmdLoadScan::state(Tam::StateContext& context)
{
    CommandState state = hostState(context);
    if (state.accessibility == CommandState::HostAnswer) return state;
    const Tam::AllocMain lock(Tam::Models::instance().context(context.modelContext));
    const auto scans = sequenceScans(context);
    if (!scans) return {CommandState::HostAnswer, state.switchability};
    // Must come before the all_of below, which is true for an empty list and would show a sequence
    // without scans as loaded.
    if (scans->empty()) return {CommandState::Disabled, state.switchability, "the selection holds no sequence scan"};
    // One unloaded scan is enough to clear the mark: with two of three loaded the answer is
    // NotPressed, and the next run loads.
    const bool allLoaded = std::all_of(scans->begin(), scans->end(), [](const auto& s) { return s->hasValidData(); });
    return {CommandState::Enabled, allLoaded ? CommandState::Pressed : CommandState::NotPressed};
}

int KyrCmdLoadScan::execute(Tam::StateContext& context)
{
    // state() takes the allocation lock and gives it up again before returning, so the load branch
    // below takes its own.
    const int switchability = state(context).switchability;
    if (switchability == CommandState::NotPressed) {
        Tam::ModelContext* model = Tam::Models::instance().context(context.modelContext);
        Tam::AllocMain lock(model);
        // Collected anew under this lock, since the selection may have changed after state()
        // returned; that is why the empty cases are tested again.
        const auto scans = sequenceScans(context);
        if (!scans || scans->empty()) return Tam::CommandResult::Done;
        // The loader's own threads take the lock.
        const Tam::ReleaseAllocMain release(model);
        // The smart pointers in the list hold the scans while the lock is given up. Locals are
        // destroyed in reverse order, so the release object ends before the lock it suspends.
        return Tam::PtSetObject::loadDataBackground(*scans, 25, Tam::PointSet::getDefaultNumLoadPoints())
                   ? Tam::CommandResult::Done
                   : Tam::CommandResult::Failed;
    }
    if (switchability == CommandState::Pressed)
        return KyrCmdTools::excuteCmd(String(L"PtSetFolder:UnloadAllScans"), true, 10)
            .value_or(Tam::CommandResult::Failed);
    // The command does not apply: nothing to do.
    return Tam::CommandResult::Done;
}

// This query has a side effect, the toolbar update, so caching its answer or skipping the call
// would leave the toolbar images stale. The update runs before guarded() takes the allocation
// lock.
CommandState KyrCmdCloseProject::state(Tam::StateContext& context)
{
    CommandState state = hostState(context);
    if (state.accessibility == CommandState::HostAnswer) return state;
    // Every refresh of the host's interface asks this state: the toolbar's
    // images follow the recording and the processing from here.
    if (const SmartPtr<UIState> ui = KyrStartup::uiState())
        PluginToolbar::updateRibbonCommands(*ui, ui->toolbarWindow(), context);
    return guarded(context, noRunAndNoPlacement);
}

int KyrCmdCloseProject::run(Tam::StateContext&)
{
    if (!KyrCmdTools::hasProjectDirectory()) {
        // Whether the host then opens one is the host's.
        KyrCmdTools::ensureProjectOpen();
        return Tam::CommandResult::Done;
    }
    // A run that starts while an earlier one closes the project leaves it to that one.
    if (m_closing) return Tam::CommandResult::Done;
    // Set before closeProject(), so that a run entering during the close or during the site
    // selection command returns early; cleared once both are over.
    m_closing = true;
    int result = Tam::CommandResult::Failed;
    if (KyrCmdTools::closeProject())
        // A host without a project selector has closed the project all the same.
        result = KyrCmdTools::excuteCmd(String(L"Quarn:ViewSiteSelection"), true, 10).value_or(Tam::CommandResult::Done);
    m_closing = false;
    return result;
}

CommandState KyrCmdSaveProject::state(Tam::StateContext& context)
{
    // Running work is no obstacle here, because the commit is queued rather than carried out at
    // once.
    return guarded(context, [](CommandRequirements& need) { return CommandNeeds::projectFolder(need); });
}

int KyrCmdSaveProject::run(Tam::StateContext&)
{
    if (!KyrCmdTools::hasProjectDirectory())
        return reportCommandFailure(name(), String(L"no project is open: there is no project folder to save into"), 1);
    // The status is left as it is: resetting it would withdraw a pending stop request.
    const SmartPtr<Tam::FunctorThread> worker = PluginServices::worker(PluginWorker::Processing);
    if (!worker) return Tam::CommandResult::Failed;
    worker->addFunctorToQueue(SmartPtr<Tam::GenericFunctor>(
        new Tam::CommitProject(String::loadFromResource(53109, &PluginServices::resourceModule()), false)));
    // Done means the commit was queued; its own outcome is not known yet at this point.
    return Tam::CommandResult::Done;
}
