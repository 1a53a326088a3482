#include "src/Commands/ExportCommands.h"

#include "src/Base/PluginServices.h"
#include "src/Base/ProgressChannel.h"
#include "src/DataStructures/Sequence.h"
#include "src/Devices/UIState.h"
#include "src/Processing/CommitProject.h"
#include "src/Processing/KyrCmdTools.h"
#include "src/Processing/ProcessingSteps.h"

#include "TamLib/FunctorThread.h"

#include <system_error>

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

std::vector<SmartPtr<Tam::Sequence>> selectedSequences(const Tam::StateContext& context)
{
    std::vector<SmartPtr<Tam::Sequence>> sequences;
    if (!context.target) return sequences;
    context.target->classTypeVisitor(
        [&](Tam::Object& object) {
            sequences.emplace_back(static_cast<Tam::Sequence*>(&object));
            return true;
        },
        Tam::Sequence::Class(), true);
    return sequences;
}

std::filesystem::path xmlExportPath(const std::filesystem::path& folder, const String& displayName)
{
    String name = displayName;
    KyrCmdTools::makeValidName(name);
    std::wstring base(name.view());
    // Leading dots would hide the file or climb out of the folder.
    base.erase(0, base.find_first_not_of(L'.'));
    if (base.empty()) return {};
    std::error_code ec;
    for (int n = 1; n < 10000; ++n) {
        const std::wstring file = n == 1 ? base + L".xml" : base + L"_" + std::to_wstring(n) + L".xml";
        const std::filesystem::path path = folder / file;
        if (!std::filesystem::exists(path, ec) && !ec) return path;
    }
    return {};
}

CommandState KyrCmdExportXML::state(Tam::StateContext& context)
{
    return guarded(context, [] {
        return bool(KyrStartup::uiState()) && KyrCmdTools::hasProjectDirectory() && !KyrCmdTools::recordingRuns() &&
               !KyrCmdTools::postProcessingRuns();
    });
}

int KyrCmdExportXML::run(Tam::StateContext& context)
{
    m_written.clear();
    configureDefaultProgress();
    updateProgressStatus();
    const auto sequences = selectedSequences(context);
    const SmartPtr<Tam::FunctorThread> worker = PluginServices::worker(4);
    if (!worker) return Tam::CommandResult::Failed;
    postProgressMessageRes(L"message:", sequences.size() < 2 ? 53032 : 53033,
                           String::loadFromResource(53037, &PluginServices::resourceModule()).c_str(),
                           static_cast<int>(sequences.size()));
    const String directory = KyrCmdTools::projectDirectory();
    int result = Tam::CommandResult::Done;
    if (!directory.isEmpty()) {
        const std::filesystem::path folder = std::filesystem::path(directory.view()) / "XML";
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        for (const auto& sequence : sequences) {
            const std::filesystem::path path = xmlExportPath(folder, sequence->getDisplayName());
            // A sequence that cannot be written is left out; the others still are.
            if (path.empty() || sequence->writeTo(String(path.wstring()), 0) != 0) {
                result = Tam::CommandResult::Failed;
                continue;
            }
            m_written.push_back(path);
        }
    } else {
        result = Tam::CommandResult::Failed;
    }
    worker->addFunctorToQueue(SmartPtr<Tam::GenericFunctor>(new Tam::Stop(String(L"Main"))));
    return result;
}

CommandState KyrCmdSaveProject::state(Tam::StateContext& context)
{
    return guarded(context, [] { return KyrCmdTools::hasProjectDirectory(); });
}

int KyrCmdSaveProject::run(Tam::StateContext&)
{
    if (!KyrCmdTools::hasProjectDirectory()) return Tam::CommandResult::Failed;
    // The status is left as it is: resetting it would withdraw a pending stop request.
    const SmartPtr<Tam::FunctorThread> worker = PluginServices::worker(4);
    if (!worker) return Tam::CommandResult::Failed;
    worker->addFunctorToQueue(SmartPtr<Tam::GenericFunctor>(
        new Tam::CommitProject(String::loadFromResource(53109, &PluginServices::resourceModule()), false)));
    return Tam::CommandResult::Done;
}
