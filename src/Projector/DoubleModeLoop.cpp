// The double-mode detection test loop.
#include "src/Projector/DoubleModeLoop.h"

#include "DurableFile/DurableFile.h"
#include "KyrFile/KyrFile.h"
#include "TamLib/SyncMessageBox.h"
#include "src/Base/OptionAccess.h"
#include "src/Base/ProgressChannel.h"
#include "src/Devices/VgOrvandineDoubleModeDetector.h"
#include "src/Devices/VgOrvandinePowerAccess.h"
#include "src/Devices/VgOrvandineSensors.h"
#include "src/DataStructures/PictureFile.h"
#include "src/Devices/VgTickCount.h"
#include "src/Projector/DriftStatistics.h"
#include "src/Projector/FrameRateCap.h"
#include "src/Projector/ProjectorDeviceAccess.h"
#include "src/Projector/SetupLogging.h"
#include "src/Projector/SetupLoops.h"
#include "src/Projector/TestLoopPass.h"

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace Kyr::Projector {

using Vek_1_1::String;
namespace Tam = Tamv6m2p4i30t0;

const char* const kDoubleModeHeader = "time;dist;rms;laserPWR;tempUSB;tempLaser;pointCount;doubleMode;doubleModeProb;"
                                      "LaserCurrent;MonitorCurrent;PowerChanged;Wavelength";

PowerSweep::Result PowerSweep::step(int power, std::uint64_t now, int delaySec)
{
    Result r;
    r.power = power;
    if (m_ended || delaySec < 0 || now - m_last <= static_cast<std::uint64_t>(delaySec) * 1000u)
        return r;
    const int next = m_up ? power + 1 : power - 1;
    if (next < 0 || next > 255 || (m_limits.known && (next < m_limits.low || next > m_limits.high))) {
        m_ended = true;
        r.outcome = Outcome::OutOfRange;
        return r;
    }
    if (!m_up && next == 60)
        m_up = true;
    r.power = next;
    m_last = now;
    if (next == m_initial + 10) {
        m_ended = true;
        r.outcome = Outcome::Finished;
    } else
        r.outcome = Outcome::Step;
    return r;
}

std::string formatDoubleModeRow(const DoubleModeRow& w)
{
    char text[512];
    std::snprintf(text, sizeof text, "%f;%f;%f;%d;%f;%f;%llu;%d;%f;%f;%f;%d;%f", w.time, w.dist, w.rms, w.laserPower,
                  w.tempUsb, w.tempLaser, w.pointCount, w.doubleMode, w.probability, w.laserCurrent, w.monitorCurrent,
                  w.powerChanged, w.wavelength);
    std::string row(text);
    std::replace(row.begin(), row.end(), '.', ',');
    return row;
}

namespace {

constexpr const char* kFunction = "VgOrvandine::testLoopDoubleModeDetection";

std::string logFolder(const VgOrvandine& device)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H-%M-%S", &local);
    const unsigned serial = device.cameraRecords().empty() ? 0u : static_cast<unsigned>(device.cameraRecords()[0].serial);
    return (std::filesystem::path(KyrFile::getDataFolder(2).stringAnsi()) / "Logs" /
            ("SN" + std::to_string(serial) + " " + stamp))
        .string();
}

// In place of a generated viewer script: a plain note on how to read the table.
void writeNote(const std::filesystem::path& folder)
{
    const std::filesystem::path file = folder / "01 ViewLog.txt";
    if (!durable::writeText(file, "log.csv holds one row per measured frame: columns separated by ';', decimal commas.\n"
                                  "Open it with the production log-viewer spreadsheet (copy the spreadsheet into this "
                                  "folder first).\n"))
        KYR_SETUP_LOG(kFunction, 1000, L"%hs could not be written.", file.string().c_str());
}

} // namespace

void prepareTestLoopReconstructor(Reconstructor_laserdots_3D& r, const VgCaptureCalibration& calibration,
                                  bool brightOnly)
{
    if (brightOnly)
        r.setUncertainties(1.0, 1.0, 2.0);
    r.hasLaserBeams = true;
    r.setCalibrationAndPrepare(calibration);
    // The reconstructor logs " run Orvandine with %d dots pattern" itself.
    r.set_LaserBeamsFromCalib(calibration.getCustomMatrix(String(L"laser_beams")));
    if (brightOnly) {
        r.useBrightOnly(true);
        r.preparation();
    }
}

int testLoopDoubleModeDetection(VgOrvandine& device, const VgOrvandine::VideoPtr& video, const DeviceSetupHooks& hooks)
{
    Tam::AttrContainer& options = device.options();
    const bool scan = getOptionValue<bool>(options, L"ScanForDoubleModes");
    Reconstructor_laserdots_3D* reconstructor = ProjectorDeviceAccess::reconstructor(device);
    if (!reconstructor || device.cameraRecords().size() < 3) {
        KYR_SETUP_LOG(kFunction, 1, L" no live scanner: the double-mode test needs its sensors");
        return device.isLiveStream() ? 0 : 7;
    }
    const auto& cams = device.cameraRecords();
    const Vek_1_1::SmartPtr<VgOrvandineSensors> sensors(new VgOrvandineSensors(cams[2], cams[0], cams[1]));
    const VgOrvandineTemperatureSensor tempUsb(cams[2].handle, 0x92), tempLaser(cams[2].handle, 0x94);
    const Vek_1_1::SmartPtr<VgOrvandinePowerAccess> power(new VgOrvandineSensorPowerAccess(sensors));
    std::unique_ptr<VgOrvandineDoubleModeDetector> detector;
    try {
        detector = std::make_unique<VgOrvandineDoubleModeDetector>(power.get(), 40, 8);
    } catch (const std::exception& e) {
        KYR_SETUP_LOG(kFunction, 1, L" double-mode detector not available: %hs", e.what());
        return device.isLiveStream() ? 0 : 7;
    }
    const std::filesystem::path folder = logFolder(device);
    const bool autoPower = getOptionValue<bool>(options, L"AutoPowerIncrease");
    const LaserPowerControl laser(cams[2].handle);
    std::uint8_t low = 0, high = 0;
    const LaserPowerLimits limits = laser.readLimits(low, high);
    int initial = 0;
    std::ofstream log;
    if (scan) {
        setOptionValue<int>(options, L"CurrentImage", 1);
        setOptionValue<int>(options, L"ShowDots", 0);
        std::uint8_t ivr = 0;
        sensors->GetDefaultPowerParam(ivr);
        initial = ivr;
        setOptionValue<int>(options, L"CurrentLaserPower", initial);
        KYR_SETUP_LOG(kFunction, 1000, L" Laser power value ivr: %d", initial);
        if (autoPower) {
            const String warning(L" WARNING - You are going to modify the laser power. \n\n"
                                 L"Click 'NO' if you are not authorized or if you are not absolutely sure of what you are doing.\n\n"
                                 L"Wrong settings can cause severe eye injuries.\n  ");
            if (Tam::SyncMessageBoxUserDecide(warning, 0x24, 0) != Tam::MessageBoxAnswer::Yes)
                return 2;
        }
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        log.open(folder / "log.csv", std::ios::out | std::ios::trunc);
        if (log)
            log << kDoubleModeHeader << '\n';
        writeNote(folder);
    }
    int applied = getOptionValue<int>(options, L"CurrentLaserPower");
    const bool brightOnly = getOptionValue<bool>(options, L"BrightOnly");
    device.setCaptureMode(brightOnly ? VgOrvandineCaptureSettings::BrightOnly : VgOrvandineCaptureSettings::Standard);
    VgCaptureCalibration& calibration = ProjectorDeviceAccess::calibration(device);
    prepareTestLoopReconstructor(*reconstructor, calibration, brightOnly);
    KYR_SETUP_LOG(kFunction, 1000, L" Starting test loop");
    FrameRateCap rate(vgTickCount, hooks.sleep);
    DriftStatistics drift;
    std::unique_ptr<AutoIRExposureCtrl> exposure;
    if (getOptionValue<bool>(options, L"UseAutoIRExposure"))
        exposure = std::make_unique<AutoIRExposureCtrl>(std::vector<double>{5.0});
    bool seen = false;
    PowerSweep sweep(initial, vgTickCount(), limits);
    TestLoopPass pass(device, video, *reconstructor, nullptr, nullptr, {kFunction, true});
    int result = 2;
    while (!device.stopRequested()) {
        if (scan) {
            int p = getOptionValue<int>(options, L"CurrentLaserPower");
            if (getOptionValue<bool>(options, L"AutoPowerIncrease")) {
                const int delay = getOptionValue<int>(options, L"AutoPowerIncreaseDelaySec");
                const PowerSweep::Result s = sweep.step(p, vgTickCount(), delay);
                switch (s.outcome) {
                case PowerSweep::Outcome::None: break;
                case PowerSweep::Outcome::Step:
                    p = s.power;
                    setOptionValue<int>(options, L"CurrentLaserPower", p);
                    break;
                case PowerSweep::Outcome::Finished:
                    p = s.power;
                    device.stop(true);
                    break;
                case PowerSweep::Outcome::OutOfRange:
                    KYR_SETUP_LOG(kFunction, 5, L" laser power sweep stopped at %d (limits %d %d)", p, low, high);
                    Tam::SyncMessageBoxUserInform(String(L"Laser power sweep stopped: the next power is outside the "
                                                         L"laser power limits."),
                                                  0x30, 0);
                    break;
                }
            }
            if (p != applied) {
                if (p >= 0 && p <= 255) {
                    int written = p;
                    if (laser.write(p, written)) {
                        applied = written;
                        setOptionValue<int>(options, L"CurrentLaserPower", applied);
                    } else
                        setOptionValue<int>(options, L"CurrentLaserPower", applied);
                } else {
                    Tam::SyncMessageBoxUserInform(String(L"Invalid value , valid: 0..255"), 0x30, 0);
                    setOptionValue<int>(options, L"CurrentLaserPower", applied);
                }
            }
        }
        KYR_SETUP_LOG(kFunction, 1000, L" fps: %f", rate.next(getOptionValue<double>(options, L"TestLoopFPS")));

        const PassEnd end = pass.measure();
        if (end == PassEnd::Ended) {
            result = device.isLiveStream() ? 0 : 7;
            break;
        }
        if (end == PassEnd::Skipped)
            continue;
        if (exposure)
            exposure->addData(dynamic_cast<const AutoIRExposureDevice*>(&device), device.speed());
        float usb = 0, lsr = 0;
        tempUsb.getCurrentTemperature(usb);
        tempLaser.getCurrentTemperature(lsr);
        bool powerChangedByDetector = false;
        detector->update(pass.ir0(), powerChangedByDetector);
        const double probability = detector->doubleModeProbability();
        const bool doubleMode = powerChangedByDetector; // the detector steps the power on a detection
        std::uint8_t wr = 0;
        sensors->GetLaserPowerParam(wr);
        const int powerChanged = wr != applied ? 1 : 0;
        int rewritten = applied;
        laser.write(applied, rewritten);
        if (doubleMode) {
            const std::filesystem::path image = folder / ("DoubleMode LsrPwr" + std::to_string(applied) + ".jpg");
            if (!RenderTools::writePicture(image, pass.ir0()))
                KYR_SETUP_LOG(kFunction, 1000, L"double mode image %hs could not be written", image.string().c_str());
            KYR_SETUP_LOG(kFunction, 1000, L"double mode image filename: %hs", image.string().c_str());
            seen = true;
        }
        float current = 0, monitor = 0;
        sensors->getCurrentLaserPower(current);
        sensors->getImon(monitor);
        const PlaneParam& plane = pass.plane();
        KYR_SETUP_LOG(kFunction, 1000,
                      L"DoubleMode precision: Plane: time %f dist %f rms %f laserPWR %d tempUSB %f tempLaser %f "
                      L"pointCount %d doubleMode %d doubleModeProb %f",
                      pass.time(), plane.distance(), plane.rms, applied, usb, lsr,
                      static_cast<int>(pass.points().size()), doubleMode ? 1 : 0, probability);
        if (log.is_open()) {
            DoubleModeRow row{pass.time(), plane.distance(), plane.rms, applied, usb, lsr, pass.points().size(),
                              doubleMode ? 1 : 0, probability, current, monitor, powerChanged,
                              reconstructor->getLastWavelengthScale()};
            log << formatDoubleModeRow(row) << '\n';
        }
        std::vector<cv::Vec4f> spheres;
        std::vector<int> spherePoints;
        findSpheres(pass.points(), spheres, spherePoints);
        KYR_SETUP_LOG(kFunction, 1000, L" spheres found: %d", static_cast<int>(spheres.size()));
        drift.addAndLog(spheres, plane.point, plane.normal, pass.time(), kFunction);
        pass.finish({{std::move(spherePoints), cv::Scalar(0, 255, 255), 6}});
        if (log.is_open())
            log.flush();
    }
    if (log.is_open())
        log.close();
    Tam::SyncMessageBoxUserInform(String(seen ? L"Double mode was detected! Look for log files in folder "
                                              : L"NO double mode was detected. Look for log files in folder ") +
                                      String::fromUtf8(folder.string().c_str()),
                                  0, 0);
    if (device.stopRequested())
        result = 2;
    setOptionValue<bool>(options, L"ScanForDoubleModes", false);
    return result;
}

} // namespace Kyr::Projector
