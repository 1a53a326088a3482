/*
 * Runs the plug-in's calibration function on a worker thread while the calling thread keeps
 * serving `idle`, then turns the filled result record into one line of text and a bool. The
 * plug-in's function and the recording are checked first, so a failed check returns before the
 * scanner's calibration folder is changed. Request, path and result live on this stack frame and
 * are shared with the worker until it ends.
 */
#include "ProjectorCalibrationRun.h"

#include "PluginLibrary.h"

#include "KyrDevice/VgCaptureDevice.h"
#include "src/Projector/KyrProjectorCalibrationApi.h"

#include <chrono>
#include <future>
#include <ostream>

namespace KyrHost {

bool runProjectorCalibration(PluginLibrary& library, const std::filesystem::path& recording, int type,
                             const std::function<void()>& idle, std::ostream& out)
{
    auto run = reinterpret_cast<KyrProjectorCalibrationFunction>(library.findSymbol("KyrProjectorCalibration"));
    if (!run) {
        out << "The plug-in offers no projector calibration\n";
        return false;
    }
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::absolute(recording, ec);
    if (ec || !std::filesystem::is_regular_file(file)) {
        out << "No recording " << recording.string() << '\n';
        return false;
    }
    // A replay takes the scanner's calibration from the capture's folder.
    VgCaptureDevice::setCalibrationFolder(Vek_1_1::String(file.parent_path().string()));
    const std::string path = file.string();
    // The request holds only a pointer into `path`, so `path` must stay alive and unchanged until
    // the worker has ended.
    const KyrProjectorCalibrationRequest request{path.c_str(), type, 1};
    KyrProjectorCalibrationResult result{};
    auto running = std::async(std::launch::async, [&] { return run(&request, &result); });
    while (running.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        idle();
    // A nonzero return means no result was made, so only `error` is read.
    if (running.get() != 0) {
        out << "Projector " << (type == 1 ? "calibration" : "recalibration") << " not run: " << result.error << '\n';
        return false;
    }
    out << "Projector " << (type == 1 ? "calibration" : "recalibration") << " result " << result.result;
    if (result.reportFile[0])
        out << ", report " << result.reportFile;
    if (result.reportPdf[0])
        out << ", PDF " << result.reportPdf;
    out << '\n';
    return result.result == 1 || result.result == 7;
}

} // namespace KyrHost
