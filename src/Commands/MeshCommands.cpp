/*
 * Implements two commands that work on the point selection. Mesh creation checks under the model
 * lock that a clipping box exists, then, with the lock released, asks the application to set up
 * the selection, runs the host's mesh command and clears the selection. Densifying hands the whole
 * job to a PlanarScanCreator. Both return Done on every path, so failures of the mesh command show
 * only in the log or a message box.
 */
#include "src/Commands/MeshCommands.h"
#include "src/Commands/CommandNeeds.h"

#include "src/Base/PluginServices.h"
#include "src/Base/VgLogging.h"
#include "src/Devices/UIState.h"
#include "src/Processing/KyrCmdTools.h"
#include "src/Processing/PlanarScanCreator.h"

#include "Tam3d/Base3dViewer.h"
#include "TamLib/AppInterface.h"
#include "TamLib/ClippingBox.h"
#include "TamLib/EasyRegistration.h"
#include "TamLib/Models.h"
#include "TamLib/SyncMessageBox.h"

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

constexpr const wchar_t* kHostMeshCommand = L"Selected3d:CreateMeshFromSelection";

// Adds the text while the library loads, before execute() can look it up by its id.
const bool g_stringAdded = [] {
    PluginServices::resourceModule().addStringResource(
        KyrCmdCreateMesh::IDS_MESH_MISSING_CLIPPING_BOX,
        String(L"No clipping box found. Please create a clipping box to define the volume that should be meshed."));
    return true;
}();

} // namespace

CommandState KyrCmdCreateMesh::state(Tam::StateContext& context)
{
    return guarded(context, [&context](CommandRequirements& need) {
        // The needs are joined with &&, so the first one that fails ends the check.
        return CommandNeeds::userInterfaceState(need) && CommandNeeds::projectView(context, need) &&
               CommandNeeds::projectFolder(need) && CommandNeeds::noRunningWork(need) &&
               CommandNeeds::noScanPlacement(need);
    });
}

int KyrCmdCreateMesh::execute(Tam::StateContext&)
{
    KYR_LOG(1000, L"Execute %s", name().c_str());
    SmartPtr<Tam::AppInterface> app;
    bool boxes = false;
    {
        const Tam::AllocMain lock(Tam::Models::instance().context(-1));
        app = Tam::Models::instance().appInterface();
        // The raw root pointer is used only inside this locked block; app is held by a smart
        // pointer for the calls after it.
        const Tam::RootObject* root = Tam::Models::instance().theRoot(-1);
        if (!app || !root) return Tam::CommandResult::Done;
        // One box is enough: the visitor sets boxes and returns false.
        root->classTypeVisitor([&](Tam::Object&) { return boxes = true, false; }, Tam::ClippingBox::Class());
    }
    // The box is shown with the model lock released (the user-interface thread may need it).
    if (!boxes) {
        Tam::SyncMessageBoxUserInform(String::loadFromResource(IDS_MESH_MISSING_CLIPPING_BOX, module()), 0, 0);
        return Tam::CommandResult::Done;
    }
    if (!app->querySelection(nullptr)) {
        KYR_LOG(1, L"%s: the project has no scans to mesh", name().c_str());
        return Tam::CommandResult::Done;
    }
    const std::optional<int> result = KyrCmdTools::excuteCmd(String(kHostMeshCommand), false, 10);
    if (!result) KYR_LOG(1, L"%s: the host has no mesh creation (%s)", name().c_str(), kHostMeshCommand);
    // Reached even when the host command gave no result; the selection mode is passed back
    // unchanged.
    app->setSelection({}, app->getCurrentSelectionMode());
    return Tam::CommandResult::Done;
}

// This command does not override state(), so KyrCmd's own rule decides when it is enabled.
int KyrCmdDensifyPoints::execute(Tam::StateContext&)
{
    KYR_LOG(1000, L"Execute %s", name().c_str());
    const SmartPtr<Tam::PlanarScanCreator> creator(new Tam::PlanarScanCreator({}));
    creator->start(true);
    return Tam::CommandResult::Done;
}
