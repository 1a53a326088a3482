/*
 * Keeps a simulated depth camera plugged in for the lifetime of a DepthCameraConnection and
 * reports the calibration saved during that time. The constructor notes the time, sets the
 * calibration folder, plugs the camera in and polls for it; the destructor unplugs it. The start
 * time lets report ignore a calibration file left from before, and the camera's true calibration
 * is what a new one is compared with.
 */
#include "DepthCameraRun.h"

#include "CalibrationFigures.h"
#include "CalibrationStages.h"

#include "src/Processing/KyrMainJobApi.h"
#include "KyrDevice/VgCaptureDevice.h"
#include "KyrDevice/VgCaptureMgr.h"
#include "KyrFile/KyrFile.h"
#include "KyrR200/RSSensor.h"
#include "sim/video/DepthCameraPort.h"

#include <chrono>

namespace KyrHost {

using Vek_1_1::String;

namespace {

// The file the device keeps its calibration in, as the device library names it.
std::filesystem::path deviceFile()
{
    // The device is opened just to ask for its file name. If that fails the path is empty, its
    // time cannot be read, and report says that nothing was saved.
    SR300 device;
    if (!device.open(SR300::kType, String(L""), nullptr)) return {};
    return std::filesystem::path(device.getCaptureDeviceFile().wstr());
}

} // namespace

// The file clock is used because the value is later compared with last_write_time.
DepthCameraConnection::DepthCameraConnection() : m_since(std::filesystem::file_time_type::clock::now())
{
    const String calibrations = KyrFile::getDataFolder(2) + String(L"/Calibrations");
    std::error_code ec;
    std::filesystem::create_directories(calibrations.stringAnsi(), ec);
    // The folder is set before the camera is plugged in, so it is already in place when the
    // arrival is reported.
    VgCaptureDevice::setCalibrationFolder(calibrations);
    m_camera = KyrSim::plugDepthCamera();
    // The bus watcher reports the arrival now rather than at its next look.
    VgCaptureMgr::poll();
}

DepthCameraConnection::~DepthCameraConnection() { KyrSim::DepthCameraPort::instance().unplug(m_camera); }

bool DepthCameraConnection::waitForDeviceSearch(PluginLibrary& library, const std::function<void()>& idle,
                                                std::ostream& out) const
{
    const auto deviceWorkerIdle = reinterpret_cast<KyrJobWorkerIdleFunction>(library.findSymbol("KyrJobDeviceWorkerIdle"));
    // A library without this function gives nothing to wait for, which counts as success.
    if (!deviceWorkerIdle) return true;
    const auto start = std::chrono::steady_clock::now();
    // Two idle answers in a row are required, with the queue served before each. The answers 1, 0,
    // 1, 1 end the loop at the fourth; a negative answer fails at once.
    for (int idleSeen = 0; idleSeen < 2;) {
        idle();
        const int state = deviceWorkerIdle(0.02);
        idleSeen = state == 1 ? idleSeen + 1 : 0;
        if (state < 0 || std::chrono::steady_clock::now() - start > std::chrono::seconds(30)) {
            out << "The plug-in's device search did not end\n";
            return false;
        }
    }
    return true;
}

void DepthCameraConnection::report(std::ostream& out) const
{
    const std::filesystem::path file = deviceFile();
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(file, ec);
    // A file older than the connection counts as not saved; one with exactly the start time is
    // still accepted.
    const std::optional<VgCaptureCalibration> saved =
        ec || written < m_since ? std::nullopt : loadCalibration(file);
    if (!saved) {
        out << "Depth camera: no device calibration was saved\n";
        return;
    }
    out << "Depth camera: saved device calibration " << file.string() << '\n';
    for (const CameraErrors& e : cameraErrors(*saved, m_camera->trueCalibration()))
        out << "Depth camera calibration against the truth: fx " << fixed(e.fx, 3) << " px, fy " << fixed(e.fy, 3)
            << " px, cx " << fixed(e.cx, 3) << " px, cy " << fixed(e.cy, 3) << " px; projection RMS "
            << fixed(e.projectionRms, 3) << " px, max " << fixed(e.projectionMax, 3) << " px over the image\n";
}

} // namespace KyrHost
