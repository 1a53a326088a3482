/*
 * Plays a recording through a scanner device and hands back the number its calibrate call answers.
 * The exported function points the class-wide calibration folder at the recording's own folder,
 * opens the device on the file, lets the helper put a board file in place and only then
 * calibrates. The helper needs the open device, because the board file's location is worked out
 * from the device's ident. The device is released and destroyed before the earlier folder is put
 * back.
 */
#include "src/FactoryCalibration/SingleBoardReplay.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/CalibrationFolders.h"
#include "src/Base/Options.h"
#include "src/Base/PluginOption.h"
#include "src/Base/PluginServices.h"
#include "src/Base/VgCalibrationFileBase.h"
#include "src/Base/VgLogging.h"
#include "src/Devices/VgOrvandine.h"

#include "DurableFile/DurableFile.h"

#include <filesystem>

using Vek_1_1::String;
namespace fs = std::filesystem;

namespace {

// The recording's board file where the run reads it, when none is there yet.
void provideBoardFile(const fs::path& recording, const String& ident)
{
    Vek_1_1::SmartPtr<VgCalibrationFileBase> names(new VgCalibrationFileBase());
    // A non-zero init ends the helper without a message, and the calibration then runs with
    // whatever board file it finds.
    if (names->init(ident, initialisePluginOption<String>(L"CalibrationDataConfigFile", KyrStartup::calibrationFolders().configFile),
                    true) != 0)
        return;
    String board;
    names->getCalibParamsYml(board);
    const fs::path target(board.wstr()), source = recording.parent_path() / "calibParams.yml";
    std::error_code ec;
    // A board file already at the target is never replaced. The error_code overloads return false
    // instead of throwing, so a source that cannot be examined counts as absent.
    if (board.isEmpty() || fs::exists(target, ec) || !fs::exists(source, ec))
        return;
    fs::create_directories(target.parent_path(), ec);
    if (durable::copyFile(source, target))
        KYR_LOG(5, L"Board file %hs copied to %s", source.string().c_str(), board.c_str());
}

} // namespace

extern "C" __attribute__((visibility("default"))) int KyrFactoryCameraCalibrationReplay(const char* recording)
{
    std::error_code ec;
    // The null test has to come first, since building a path from a null pointer is undefined. A
    // directory is refused here as well.
    if (!recording || !fs::is_regular_file(fs::path(recording), ec)) {
        KYR_LOG(1, L"Factory camera calibration: no recording %hs", recording ? recording : "(none)");
        return -1;
    }
    const fs::path file = fs::absolute(fs::path(recording), ec);
    // Static state shared by the capture devices, so it is remembered here and restored after the
    // run.
    const String folderBefore = VgCaptureDevice::calibrationFolder();
    VgCaptureDevice::setCalibrationFolder(String(file.parent_path().c_str()));
    // Stays -1 when open() fails; otherwise calibrate() overwrites it.
    int result = -1;
    {
        VgCaptureDevice::AttrContainerPtr options;
        if (const Vek_1_1::SmartPtr<Options> plugin = PluginServices::opts())
            options = VgCaptureDevice::AttrContainerPtr(plugin);
        VgOrvandine device(options);
        VgCaptureDevice::AttrContainerPtr parameters(new Tamv6m2p4i30t0::AttrContainer());
        parameters->init();
        if (device.open(String(file.c_str()), String(L""), parameters)) {
            provideBoardFile(file, device.getCaptureDeviceIdent());
            setOptionByName<String>(*device.parameters(), String(L"FactoryCalType"), String(L"CalType_0"));
            VgCaptureDevice::AttrContainerPtr output(new Tamv6m2p4i30t0::AttrContainer());
            output->init();
            result = device.calibrate(0, nullptr, output);
            KYR_LOG(5, L"Factory camera calibration of %hs: result %d", file.string().c_str(), result);
        } else {
            KYR_LOG(1, L"Factory camera calibration: the recording %hs cannot be played back", file.string().c_str());
        }
        device.release();
    }
    VgCaptureDevice::setCalibrationFolder(folderBefore);
    return result;
}
