/*
 * Makes the virtual scans for the selected sequence or sequence scan in a single pass on the
 * calling thread. state() decides whether the command is offered; run() checks the selection
 * again, reads all choices from the dialog, and gathers path positions, source scans and recording
 * time before the loop creates one scan per position. The helpers in the unnamed namespace supply
 * the sources and the host's flag, which stay the same for the whole run.
 */
#include "src/Views/VirtualScanCommands.h"

#include "src/Base/VgLogging.h"
#include "src/Commands/SelectedObjects.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/SequenceScan.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/Views/DlgVirtualScansCreation.h"
#include "src/Views/ViewResources.h"

#include "TamLib/AppInterface.h"
#include "TamLib/Attr.h"
#include "TamLib/ClippingBox.h"
#include "TamLib/Line.h"
#include "TamLib/Models.h"
#include "TamLib/ProgressBar.h"
#include "TamLib/SyncMessageBox.h"
#include "TamLib/ViewHost.h"
#include "VekLib2/VirtualScanBuilder.h"

#include <numbers>

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

constexpr std::uint32_t kApplicationFlag = 252;
constexpr unsigned kInformation = 0x40;

using Scans = std::vector<SmartPtr<Tam::PtSetObject>>;

// The points the scans are made from, and their recording time.
struct Sources {
    Scans scans;
    double recordingTime = 0.0;
};

// A selected scan is its own single source, and its recording time is refreshed before it is read.
// Otherwise the scans below the sequence are collected and the sequence's timestamp serves as
// their time. One of the two pointers must be non-null: without a scan, the sequence is
// dereferenced unchecked.
Sources selectedSource(Tam::Sequence* sequence, Tam::SequenceScan* scan)
{
    Sources sources;
    if (scan) {
        sources.scans.emplace_back(scan);
        scan->updateRecordingTime();
        sources.recordingTime = scan->getRecordingTime();
        return sources;
    }
    const Tam::AllocMain lock(Tam::Models::instance().context(-1));
    sources.scans = Tam::collectScanObjects(*sequence);
    sources.recordingTime = static_cast<double>(sequence->timestamp());
    return sources;
}

// Every scan of the project. This host keeps no spatial database of its
// scans, so all of them are sources.
Sources projectSources()
{
    Sources sources;
    const Tam::AllocMain lock(Tam::Models::instance().context(-1));
    const Tam::RootObject* root = Tam::Models::instance().theRoot(-1);
    // Without a root the result has no scans and a recording time of 0.
    if (!root) return sources;
    sources.scans = Tam::collectScanObjects(*root);
    std::vector<double> times;
    for (const auto& s : sources.scans) times.push_back(s->getRecordingTime());
    sources.recordingTime = Tam::VirtualScanBuilder::determineRecordingTime(times);
    return sources;
}

// A missing application, a missing attribute and an attribute of another type all count as false.
bool applicationFlag()
{
    const SmartPtr<Tam::AppInterface> app = Tam::Models::instance().appInterface();
    const auto* flag = app ? dynamic_cast<const Tam::Attr<bool>*>(app->getAttribute(kApplicationFlag)) : nullptr;
    return flag && flag->value();
}

String resourceText(unsigned id)
{
    return String::loadFromResource(id, DlgVirtualScansCreation::Class()->module());
}

} // namespace

CommandState KyrCmdCreateVirtualScans::state(Tam::StateContext& context)
{
    CommandState state = hostState(context);
    // The host's verdict comes first: the selection can turn an enabled command off, but never a
    // disabled one on.
    if (state.accessibility != CommandState::Enabled) return state;
    Tam::Object* first = firstSelectedObject(context);
    if (!dynamic_cast<Tam::SequenceScan*>(first) && !dynamic_cast<Tam::Sequence*>(first))
        state.accessibility = CommandState::Disabled;
    return state;
}

int KyrCmdCreateVirtualScans::run(Tam::StateContext& context)
{
    Tam::Object* first = firstSelectedObject(context);
    auto* scan = dynamic_cast<Tam::SequenceScan*>(first);
    auto* sequence = dynamic_cast<Tam::Sequence*>(first);
    if (!scan && !sequence) return Tam::CommandResult::Done;
    // Holds a reference to the selected object through the modal dialog and the whole run. The
    // cast gives both branches of the conditional a common type.
    const SmartPtr<Tam::Object> source(scan ? static_cast<Tam::Object*>(scan) : sequence);
    if (Tam::DlgBaseBlock::isBlocked()) return Tam::CommandResult::Done;

    const SmartPtr<DlgVirtualScansCreation> dialog(new DlgVirtualScansCreation(Tam::ViewHost::instance().mainWindow()));
    dialog->setObject(source);
    if (dialog->DoModal() != Tam::DialogId::Ok) return Tam::CommandResult::Done;
    const auto [columns, rows] = dialog->resolution();
    const unsigned count = dialog->numScans();
    const String base = dialog->basename();
    const int pointSource = dialog->pointSource();
    const bool interpolate = dialog->interpolate();

    const SmartPtr<Tam::Line> path = Tam::Videogrammetry::getFolder<Tam::Line>(source, String(L"ScanPath"), false);
    if (!path) return Tam::CommandResult::Done;
    // These positions are in the source's own coordinates; toWorld converts each one just before
    // its scan is built.
    const std::vector<Vek_1_1::Vec3d<double>> positions = path->getEquidistantPointsOnLine(count, false);

    Tam::ProgressBar progress(nullptr, resourceText(ViewResources::IDS_PROGRESS_VIRTUAL_SCANS), 0, -1, true, nullptr);
    progress.setNumTasks(static_cast<int>(positions.size()));
    progress.enableButtons(true);
    const Vek_1_1::Mat4d<double> toWorld = source->calcTrafoTo(nullptr);
    const bool flag = applicationFlag();
    // The sources are taken once: the run's own scans are no sources of its later ones.
    const Sources sources = pointSource == 0 ? selectedSource(sequence, scan) : projectSources();

    int counter = 1;
    for (const Vek_1_1::Vec3d<double>& position : positions) {
        // The counter only moves forward, so taken numbers are skipped and not tried again. With
        // base "A" and A.1 and A.3 already present, the first position gets A.2 and the second,
        // finding A.3 taken, gets A.4.
        String name = base + String::format(L".%d", counter);
        while (!Tam::PtSetObject::isScanNameUnique(name)) name = base + String::format(L".%d", ++counter);
        ++counter;
        SmartPtr<Tam::PtSetObject> created;
        // The builder takes rows before columns, the reverse of the order in which the dialog
        // returns them. The four angles span a full turn, 0 to 2 pi, and a half turn from pi/2
        // down to -pi/2.
        const int code = Tam::VirtualScanBuilder::createVirtualScan(
            sources.scans, nullptr, name, toWorld.transform(position), rows, columns, true, created, interpolate, flag,
            sources.recordingTime, 0.0, 2.0 * std::numbers::pi, std::numbers::pi / 2.0, -std::numbers::pi / 2.0);
        // Scans finished before the failure are not removed here: if the third position fails, the
        // first two have already been created.
        if (code != 0) {
            VgLogging::reportException(code, String(L""), String(L""));
            progress.close();
            return Tam::CommandResult::Done;
        }
        progress.nextTask();
    }
    Tam::SyncMessageBoxUserInform(resourceText(ViewResources::IDS_CREATE_VIRTUAL_SCANS_SUCC), kInformation, 0);
    progress.close();
    return Tam::CommandResult::Done;
}
