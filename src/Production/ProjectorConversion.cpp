/*
 * Turns a recording into measured frames grouped below the project root. The conversion opens the
 * capture, prepares the group, the optional table and a sequence, and then loops over the grabbed
 * frames. Each selected frame is created in the sequence, given a pose, measured by colorizeFrame
 * and, if that succeeds, moved to the group; a frame that fails on the way is passed over and the
 * loop goes on. The capture and the table are released by hand, so a new early return must do the
 * same.
 */
#include "src/Production/ProjectorConversion.h"

#include "src/Base/PluginOption.h"
#include "src/Base/VgCalibrationFileBase.h"
#include "src/Bundler/Estimator.h"
#include "src/Bundler/SequenceData.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/ProjectTools.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/Devices/VgVideoCapture.h"
#include "src/Processing/SimpleSparseScanCreator.h"
#include "src/Production/FrameStatistics.h"
#include "src/ScanPoints/DetectMarkers.h"

#include "TamLib/Models.h"

#include <cstdio>
#include <filesystem>

namespace Tam = Tamv6m2p4i30t0;
namespace fs = std::filesystem;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace Production {

namespace {

// Replaces rather than drops characters, so "wall 01" becomes "wall_01". An empty name, "." and
// ".." become "_", since the result is used in a file name where they have a meaning of their own.
std::wstring safeName(std::wstring_view text)
{
    std::wstring out(text);
    for (wchar_t& c : out)
        if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-' ||
              c == L'_' || c == L'.'))
            c = L'_';
    if (out.empty() || out == L"." || out == L"..") out = L"_";
    return out;
}

SmartPtr<Tam::Object> referenceObject()
{
    Tam::RootObject* root = Tam::Models::instance().theRoot();
    if (!root) return {};
    return Tam::Videogrammetry::getFolder<Tam::Object>(SmartPtr<Tam::Object>(root), String(kReferenceObjectName), false);
}

} // namespace

SmartPtr<Tam::Frame> createFrameFromCapture(const SmartPtr<Tam::Sequence>& sequence, VgVideoCapture* capture)
{
    if (!sequence || !capture) return {};
    SmartPtr<Tam::Frame> frame(new Tam::Frame());
    frame->init();
    frame->flags(frame->flags() | Tam::PoseValid);
    // A failed retrieve leaves before the frame joins the sequence, so there is nothing to take
    // back.
    if (!capture->retrieve(frame, false, true, true)) return {};
    frame->setName(frame->getName(), 0);
    sequence->add(frame);
    Tam::SimpleSparseScanCreator creator(sequence, {frame}, 1);
    creator.start(true);
    return frame;
}

bool estimateFramePose(const SmartPtr<Tam::Sequence>& sequence, const SmartPtr<Tam::Frame>& frame)
{
    if (!sequence || !frame) return false;
    const SmartPtr<Tam::Object> reference = referenceObject();
    // Without a reference object there is nothing to estimate against, and the frame keeps the
    // pose it has. colorizeFrame looks for the same object and then returns false, so such a frame
    // is not moved to the group.
    if (!reference) return true;
    Tam::DetectMarkers detect(sequence, reference, frame);
    detect.fastMode(true);
    detect.detectRingMarker();
    // Cleared so that the test at the end passes only if the flag was set again after this point;
    // the other flags stay. The markers are detected first, because the sequence data for the
    // estimator is gathered from the sequence afterwards.
    frame->flags(frame->flags() & ~std::uint32_t(Tam::PoseValid));
    const Tam::SequenceData data = Tam::sequenceData(*sequence);
    Tam::Estimator().frame(&data, frame);
    return (frame->flags() & Tam::PoseValid) != 0;
}

void moveFrameToGroup(const SmartPtr<Tam::Sequence>& sequence, const SmartPtr<Tam::Frame>& frame,
                      const SmartPtr<Tam::Object>& group)
{
    if (!sequence || !frame || !group) return;
    // The caller's SmartPtr holds the frame while it belongs to neither the sequence nor the
    // group.
    if (Tam::Frames* frames = sequence->frames()) frames->rmChild(frame.get(), 0);
    Tam::Videogrammetry::getFolder<Tam::Frame>(group, frame.get());
}

int convertWithProjectorCalibration(const String& recording, unsigned stride, std::vector<unsigned>* measured)
{
    std::error_code ec;
    if (recording.isEmpty() || !fs::is_regular_file(fs::path(recording.view()), ec)) return 27;
    Tam::RootObject* root = Tam::Models::instance().theRoot();
    if (!root || !KyrCmdTools::hasProjectDirectory()) return 27;
    // Keeps the modulo in the frame loop from dividing by zero; 0 therefore means every frame.
    if (stride == 0) stride = 1;

    VgVideoCapture capture;
    capture.output(String());
    // The projector calibration mode holds for this recording only.
    const bool before = setPluginOptionValue<bool>(L"FQCWithProjectorCalibration", true);
    const bool opened = capture.open(recording);
    // Restored before the result of open() is looked at, so the failure returns below cannot leave
    // the option changed.
    setPluginOptionValue<bool>(L"FQCWithProjectorCalibration", before);
    VgCaptureDevice* device = opened && capture.isOpened() ? capture.getDevice() : nullptr;
    if (!device || !device->hasChannel(VgCaptureDevice::Color) || !device->hasChannel(VgCaptureDevice::Sparse3D)) {
        capture.release();
        return kCaptureFileFailed;
    }
    // The stem drops the extension, and both parts are cleaned separately: "wall 01.dat" with the
    // ident "A/7" gives "wall_01-A_7".
    const String group = String(safeName(fs::path(recording.view()).stem().wstring()) + L"-" +
                                safeName(capture.getCaptureDeviceIdent().view()));
    const SmartPtr<Tam::Transform> groupObject =
        Tam::Videogrammetry::getFolder<Tam::Transform>(SmartPtr<Tam::Object>(root), group, true);
    if (!groupObject) {
        capture.release();
        return kCaptureFileFailed;
    }
    VgCalibrationFileBase files;
    const fs::path tableRoot = files.init(false) == 0 ? files.getRootPath().path() : fs::path();
    std::FILE* table = nullptr;
    // create_directories returns false for a folder that already exists, hence the second test.
    // The table is optional: if it cannot be opened, the pointer stays null and the frames are
    // still measured.
    if (!tableRoot.empty() && fs::create_directories(tableRoot, ec) | fs::is_directory(tableRoot, ec))
        table = std::fopen((tableRoot / (group.stringAnsi() + ".txt")).c_str(), "a");

    SmartPtr<Tam::Sequence> sequence(new Tam::Sequence());
    sequence->init();
    if (sequence->camera(&capture) != 0) {
        if (table) std::fclose(table);
        capture.release();
        return kCaptureFileFailed;
    }
    {
        const Tam::AllocMain lock(Tam::Models::instance().context(-1));
        groupObject->setTrafoOut(sequence->getTrafoOut());
    }
    if (table) {
        // The column order must match the line that colorizeFrame prints.
        std::fprintf(table, "%s\t%s\t%s\t%s\t%s\t%s\t%s\n", "Frame", "Distance", "Min", "Max", "Range", "Mean", "Std.Dev");
        std::fflush(table);
    }
    unsigned n = 0;
    while (capture.grab(true)) {
        ++n;
        // With stride 5 the frames 1, 5, 10 and 15 are taken: the first one as an extra, then the
        // multiples.
        if (n > 1 && n % stride != 0) continue;
        // Recorded before the work starts, so the list also holds frames that fail later.
        if (measured) measured->push_back(n);
        const SmartPtr<Tam::Frame> frame = createFrameFromCapture(sequence, &capture);
        if (!frame || !estimateFramePose(sequence, frame)) continue;
        if (colorizeFrame(SmartPtr<Tam::Object>(sequence.get()), frame, table))
            moveFrameToGroup(sequence, frame, SmartPtr<Tam::Object>(groupObject.get()));
    }
    capture.release();
    if (table) std::fclose(table);
    // Reaching the end of the loop counts as success, even if no frame was measured.
    return 0;
}

} // namespace Production
