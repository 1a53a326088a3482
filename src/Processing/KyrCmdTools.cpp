// The command tools' commands, run state, recording controls and the processing pipeline.
#include "src/Processing/KyrCmdTools.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/Base/ProgressChannel.h"
#include "src/DataStructures/RecordingFile.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/SequenceScan.h"
#include "src/DataStructures/UiHandOff.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/LiveLoop/MainVideoLoop.h"

#include "TamLib/BaseViewer.h"
#include "TamLib/UIDispatcher.h"

#include <vector>

namespace Tam = Tamv6m2p4i30t0;


namespace KyrCmdTools {

int commandState(const Vek_1_1::String& token, Tam::StateContext& context)
{
    constexpr int kDisabled = 2, kEnabled = 3;
    Tam::CommandInterf* command = Tam::UIDispatcher::getCommand(token);
    // An unknown token and a command that declines the context give the same answer, so the caller
    // cannot tell them apart.
    return command && command->evaluate(context) ? kEnabled : kDisabled;
}

bool closeOtherViewers(bool keepActive)
{
    if (!Tam::UiHandOff::runsNowLocked()) return false;
    // Without `keepActive` this stays null, and since null entries are filtered out below, the
    // comparison with it then excludes no viewer.
    const Tam::BaseViewer* active =
        keepActive ? Tam::BaseViewer::getActiveViewer(nullptr, Tam::ViewerType::Any, 0) : nullptr;
    // Held while they close: closing takes a viewer out of the list the loop would walk.
    std::vector<Vek_1_1::SmartPtr<Tam::BaseViewer>> views;
    // Collecting and closing are separate passes, so the indices stay stable while the list is
    // read. Viewers of other types are left open.
    for (int i = 0; i < Tam::BaseViewer::getNumViewers(); ++i)
        if (Tam::BaseViewer* viewer = Tam::BaseViewer::getViewer(i);
            viewer && viewer->getViewerType() == Tam::ViewerType::View3d && viewer != active)
            views.emplace_back(viewer);
    for (const Vek_1_1::SmartPtr<Tam::BaseViewer>& viewer : views) viewer->closeWindowFrame();
    return true;
}

bool recordingRuns()
{
    // The loop may not exist, which counts as not recording.
    const MainVideoLoop* loop = PluginServices::loop();
    return loop && loop->runningSensor();
}

bool postProcessingRuns()
{
    // A live recording rules out post-processing even when the worker still has functors queued.
    // After that a file replay is enough on its own, and the worker is asked only when the loop is
    // not replaying.
    if (recordingRuns()) return false;
    if (const MainVideoLoop* loop = PluginServices::loop(); loop && loop->runningFile()) return true;
    const Vek_1_1::SmartPtr<Tam::FunctorThread> worker = PluginServices::worker(PluginWorker::Processing);
    return worker && worker->pendingFunctors() > 0;
}

void configureRecordingProgress(int deviceType)
{
    if (deviceType == -1) return;
    const Vek_1_1::String first(deviceType == kHandheldScanner ? L"KyrCmd:Flash" : L"KyrCmd:Stop");
    // The handheld scanner gets the flash button where other devices get the stop button. The
    // buttons are configured before the icon updates below, which address them by command name.
    configureProgress({
        {first, static_cast<unsigned>(deviceType == kHandheldScanner ? IDC_TP_FLASH : IDC_TP_STOP), 72, -1},
        {Vek_1_1::String(L"KyrCmd:ToggleRecordingViewMode"), static_cast<unsigned>(IDC_TP_SHOW_3D), 136, -1},
        {Vek_1_1::String(L""), 0, 12, -1}, // the spacer that carries the progress display
    });
    updateProgressStatus();
    updateViewModeIcon();
    updateFlashIcon();
}

void updateFlashIcon()
{
    const Vek_1_1::SmartPtr<Options> options = PluginServices::opts();
    if (!options) return;
    static constexpr const wchar_t* kStates[] = {L"state_flashoff", L"state_flashauto", L"state_flashon"};
    const int mode = options->trackingFlashMode();
    // The mode indexes the table directly, so the range test must stay in line with its three
    // entries: mode 1 posts "KyrCmd:Flash state_flashauto", while 3 or -1 posts nothing and leaves
    // the icon as it was.
    if (mode >= 0 && mode <= 2) postProgressMessage(L"cmd:icon", L"%s %s", L"KyrCmd:Flash", kStates[mode]);
}

void updateViewModeIcon()
{
    const Vek_1_1::SmartPtr<Options> options = PluginServices::opts();
    if (!options) return;
    // Layouts 0 and 2 share the 3-D icon on purpose of the table's indexing; a new layout needs
    // both an entry here and a wider range test below.
    static constexpr const wchar_t* kStates[] = {L"state_show3D", L"state_show2D", L"state_show3D", L"state_show32D"};
    const int layout = options->trackingWindowLayoutLive();
    if (layout >= 0 && layout <= 3)
        postProgressMessage(L"cmd:icon", L"%s %s", L"KyrCmd:ToggleRecordingViewMode", kStates[layout]);
}

const Tam::SequenceProcessing& pipeline()
{
    // An adapter without data: it lets code that knows just the SequenceProcessing interface reach
    // the free function, handing over both pointers by move.
    struct Pipeline final : Tam::SequenceProcessing {
        int queue(Vek_1_1::SmartPtr<Tam::FunctorThread> thread, Vek_1_1::SmartPtr<Tam::Sequence> sequence,
                  bool displayDefault) const override
        {
            return queueSequenceProcessing(std::move(thread), std::move(sequence), displayDefault);
        }
    };
    // One static object serves every caller, so the returned reference stays valid after the call.
    static constexpr Pipeline pipeline;
    return pipeline;
}

} // namespace KyrCmdTools
