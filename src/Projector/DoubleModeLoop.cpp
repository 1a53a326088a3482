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
#include <memory>
#include <vector>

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

namespace {

// The scanner's sensors the loop reads beside its frames, and the detector on
// their laser power access.
struct DoubleModeSensors {
    explicit DoubleModeSensors(const std::vector<VgUeyeCamera>& cams)
        : sensors(new VgOrvandineSensors(cams[2], cams[0], cams[1])), tempUsb(cams[2].handle, 0x92),
          tempLaser(cams[2].handle, 0x94), power(new VgOrvandineSensorPowerAccess(sensors))
    {
    }
    Vek_1_1::SmartPtr<VgOrvandineSensors> sensors;
    VgOrvandineTemperatureSensor tempUsb, tempLaser;
    Vek_1_1::SmartPtr<VgOrvandinePowerAccess> power;
    std::unique_ptr<VgOrvandineDoubleModeDetector> detector;
};

// The sensors of a live scanner with its detector; null (logged) without them.
std::unique_ptr<DoubleModeSensors> openSensors(const VgOrvandine& device)
{
    auto rig = std::make_unique<DoubleModeSensors>(device.cameraRecords());
    try {
        rig->detector = std::make_unique<VgOrvandineDoubleModeDetector>(rig->power.get(), 40, 8);
    } catch (const std::exception& e) {
        KYR_SETUP_LOG(kFunction, 1, L" double-mode detector not available: %hs", e.what());
        return nullptr;
    }
    return rig;
}

// The laser power potentiometer with its limits as read at the start.
struct LaserPower {
    explicit LaserPower(unsigned long masterCamera) : control(masterCamera) { limits = control.readLimits(low, high); }
    LaserPowerControl control;
    std::uint8_t low = 0, high = 0;
    LaserPowerLimits limits;
};

// The start of a scan: the power the sweep starts from and the open table;
// declined when the user refused the laser power warning.
struct ScanStart {
    int initialPower = 0;
    bool declined = false;
    std::ofstream table;
};

ScanStart startScan(Tam::AttrContainer& options, VgOrvandineSensors& sensors, bool autoPower,
                    const std::filesystem::path& folder)
{
    ScanStart start;
    setOptionValue<int>(options, L"CurrentImage", 1);
    setOptionValue<int>(options, L"ShowDots", 0);
    std::uint8_t ivr = 0;
    if (sensors.GetDefaultPowerParam(ivr) != VgIo::IOResult::Ok)
        KYR_SETUP_LOG(kFunction, 1, L" Laser power value ivr cannot be read: starting from 0");
    start.initialPower = ivr;
    setOptionValue<int>(options, L"CurrentLaserPower", start.initialPower);
    KYR_SETUP_LOG(kFunction, 1000, L" Laser power value ivr: %d", start.initialPower);
    if (autoPower) {
        const String warning(L" WARNING - You are going to modify the laser power. \n\n"
                             L"Click 'NO' if you are not authorized or if you are not absolutely sure of what you are doing.\n\n"
                             L"Wrong settings can cause severe eye injuries.\n  ");
        if (Tam::SyncMessageBoxUserDecide(warning, 0x24, 0) != Tam::MessageBoxAnswer::Yes) {
            start.declined = true;
            return start;
        }
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    start.table.open(folder / "log.csv", std::ios::out | std::ios::trunc);
    if (start.table)
        start.table << kDoubleModeHeader << '\n';
    writeNote(folder);
    return start;
}

// The power the option asks for this pass, after the sweep's step when it is
// on ("AutoPowerIncrease"); the sweep's end stops the device.
int sweptPower(Tam::AttrContainer& options, VgOrvandine& device, PowerSweep& sweep, const LaserPower& laser)
{
    int p = getOptionValue<int>(options, L"CurrentLaserPower");
    if (!getOptionValue<bool>(options, L"AutoPowerIncrease"))
        return p;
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
        KYR_SETUP_LOG(kFunction, 5, L" laser power sweep stopped at %d (limits %d %d)", p, laser.low, laser.high);
        Tam::SyncMessageBoxUserInform(String(L"Laser power sweep stopped: the next power is outside the "
                                             L"laser power limits."),
                                      0x30, 0);
        break;
    }
    return p;
}

// Writes `wanted` when it differs from `applied`; returns the power in effect,
// which the option "CurrentLaserPower" then holds.
int applyPower(Tam::AttrContainer& options, const LaserPower& laser, int wanted, int applied)
{
    if (wanted == applied)
        return applied;
    if (wanted >= 0 && wanted <= 255) {
        int written = wanted;
        if (laser.control.write(wanted, written))
            applied = written;
    } else {
        Tam::SyncMessageBoxUserInform(String(L"Invalid value , valid: 0..255"), 0x30, 0);
    }
    setOptionValue<int>(options, L"CurrentLaserPower", applied);
    return applied;
}

// What one measured frame read beside its points.
struct FrameReadings {
    float tempUsb = 0, tempLaser = 0;
    bool doubleMode = false; // the detector stepped the power on a detection
    double probability = 0;
    int powerChanged = 0; // the potentiometer held another power than the applied one
    float laserCurrent = 0, monitorCurrent = 0;
};

// The temperatures and the detector on the frame's right infrared image; the
// applied power is written again (the detector may have stepped it).
FrameReadings detect(DoubleModeSensors& rig, const LaserPower& laser, const cv::Mat& ir0, int applied)
{
    FrameReadings r;
    // The readings are only logged: a failed one shows as the largest float.
    (void)rig.tempUsb.getCurrentTemperature(r.tempUsb);
    (void)rig.tempLaser.getCurrentTemperature(r.tempLaser);
    bool powerChangedByDetector = false;
    // A sensor fault leaves the power as it was; the pass logs what it finds.
    (void)rig.detector->update(ir0, powerChangedByDetector);
    r.probability = rig.detector->doubleModeProbability();
    r.doubleMode = powerChangedByDetector;
    std::uint8_t wr = 0;
    (void)rig.sensors->GetLaserPowerParam(wr);  // a failed read gives 0: logged as a change
    r.powerChanged = wr != applied ? 1 : 0;
    int rewritten = applied;
    if (!laser.control.write(applied, rewritten))
        KYR_SETUP_LOG(kFunction, 1, L" Laser power %d cannot be written", applied);
    return r;
}

void saveDoubleModePicture(const std::filesystem::path& folder, int applied, const cv::Mat& ir0)
{
    const std::filesystem::path image = folder / ("DoubleMode LsrPwr" + std::to_string(applied) + ".jpg");
    if (!RenderTools::writePicture(image, ir0))
        KYR_SETUP_LOG(kFunction, 1000, L"double mode image %hs could not be written", image.string().c_str());
    KYR_SETUP_LOG(kFunction, 1000, L"double mode image filename: %hs", image.string().c_str());
}

void readCurrents(VgOrvandineSensors& sensors, FrameReadings& r)
{
    (void)sensors.getCurrentLaserPower(r.laserCurrent);
    (void)sensors.getImon(r.monitorCurrent);
}

// The frame's precision line and its row of the table (when open).
void logFrame(const TestLoopPass& pass, int applied, const FrameReadings& r,
              const Reconstructor_laserdots_3D& reconstructor, std::ofstream& table)
{
    const PlaneParam& plane = pass.plane();
    KYR_SETUP_LOG(kFunction, 1000,
                  L"DoubleMode precision: Plane: time %f dist %f rms %f laserPWR %d tempUSB %f tempLaser %f "
                  L"pointCount %d doubleMode %d doubleModeProb %f",
                  pass.time(), plane.distance(), plane.rms, applied, r.tempUsb, r.tempLaser,
                  static_cast<int>(pass.points().size()), r.doubleMode ? 1 : 0, r.probability);
    if (!table.is_open())
        return;
    const DoubleModeRow row{pass.time(), plane.distance(), plane.rms, applied, r.tempUsb, r.tempLaser,
                            pass.points().size(), r.doubleMode ? 1 : 0, r.probability, r.laserCurrent,
                            r.monitorCurrent, r.powerChanged, reconstructor.getLastWavelengthScale()};
    table << formatDoubleModeRow(row) << '\n';
}

// The spheres in the frame's points, their drift lines, and the frame shown.
void finishFrame(TestLoopPass& pass, DriftStatistics& drift)
{
    std::vector<cv::Vec4f> spheres;
    std::vector<int> spherePoints;
    findSpheres(pass.points(), spheres, spherePoints);
    KYR_SETUP_LOG(kFunction, 1000, L" spheres found: %d", static_cast<int>(spheres.size()));
    const PlaneParam& plane = pass.plane();
    drift.addAndLog(spheres, plane.point, plane.normal, pass.time(), kFunction);
    pass.finish({{std::move(spherePoints), cv::Scalar(0, 255, 255), 6}});
}

// The capture mode and the reconstructor of the loop's frames.
void prepareReconstruction(VgOrvandine& device, Reconstructor_laserdots_3D& reconstructor)
{
    const bool brightOnly = getOptionValue<bool>(device.options(), L"BrightOnly");
    device.setCaptureMode(brightOnly ? VgOrvandineCaptureSettings::BrightOnly : VgOrvandineCaptureSettings::Standard);
    prepareTestLoopReconstructor(reconstructor, ProjectorDeviceAccess::calibration(device), brightOnly);
    KYR_SETUP_LOG(kFunction, 1000, L" Starting test loop");
}

// What every measured frame of a run uses.
struct FrameTools {
    TestLoopPass& pass;
    DoubleModeSensors& rig;
    const LaserPower& laser;
    const Reconstructor_laserdots_3D& reconstructor;
    const std::filesystem::path& folder;
    std::ofstream& table;
    DriftStatistics& drift;
};

// The readings, the picture of a double mode, the lines and the row of one
// measured frame; true when the detector saw a double mode.
bool measureFrame(FrameTools& t, int applied)
{
    FrameReadings r = detect(t.rig, t.laser, t.pass.ir0(), applied);
    if (r.doubleMode)
        saveDoubleModePicture(t.folder, applied, t.pass.ir0());
    readCurrents(*t.rig.sensors, r);
    logFrame(t.pass, applied, r, t.reconstructor, t.table);
    finishFrame(t.pass, t.drift);
    if (t.table.is_open())
        t.table.flush();
    return r.doubleMode;
}

// How the passes ended: the loop's result (2 stopped, 0 / 7 the frames
// ended) and whether any frame showed a double mode.
struct PassesEnd {
    int result = 2;
    bool seen = false;
};

// The sweep's power control of a scan (each pass), the frame rate and the
// measured frames until the device stops or the frames end.
PassesEnd runPasses(VgOrvandine& device, FrameTools& t, bool scan, int applied, PowerSweep& sweep,
                    FrameRateCap& rate, AutoIRExposureCtrl* exposure)
{
    Tam::AttrContainer& options = device.options();
    PassesEnd end;
    while (!device.stopRequested()) {
        if (scan)
            applied = applyPower(options, t.laser, sweptPower(options, device, sweep, t.laser), applied);
        KYR_SETUP_LOG(kFunction, 1000, L" fps: %f", rate.next(getOptionValue<double>(options, L"TestLoopFPS")));
        const PassEnd pass = t.pass.measure();
        if (pass == PassEnd::Ended) {
            end.result = device.isLiveStream() ? 0 : 7;
            break;
        }
        if (pass == PassEnd::Skipped)
            continue;
        if (exposure)
            exposure->addData(dynamic_cast<const AutoIRExposureDevice*>(&device), device.speed());
        end.seen = measureFrame(t, applied) || end.seen;
    }
    return end;
}

// The table closed, the user told where the logs are; the loop's result.
int finishLoop(VgOrvandine& device, const PassesEnd& end, std::ofstream& table, const std::filesystem::path& folder)
{
    if (table.is_open())
        table.close();
    Tam::SyncMessageBoxUserInform(String(end.seen ? L"Double mode was detected! Look for log files in folder "
                                                  : L"NO double mode was detected. Look for log files in folder ") +
                                      String::fromUtf8(folder.string().c_str()),
                                  0, 0);
    const int result = device.stopRequested() ? 2 : end.result;
    setOptionValue<bool>(device.options(), L"ScanForDoubleModes", false);
    return result;
}

} // namespace

int testLoopDoubleModeDetection(VgOrvandine& device, const VgOrvandine::VideoPtr& video, const DeviceSetupHooks& hooks)
{
    Tam::AttrContainer& options = device.options();
    const bool scan = getOptionValue<bool>(options, L"ScanForDoubleModes");
    Reconstructor_laserdots_3D* reconstructor = ProjectorDeviceAccess::reconstructor(device);
    if (!reconstructor || device.cameraRecords().size() < 3) {
        KYR_SETUP_LOG(kFunction, 1, L" no live scanner: the double-mode test needs its sensors");
        return device.isLiveStream() ? 0 : 7;
    }
    const std::unique_ptr<DoubleModeSensors> rig = openSensors(device);
    if (!rig)
        return device.isLiveStream() ? 0 : 7;
    const std::filesystem::path folder = logFolder(device);
    const bool autoPower = getOptionValue<bool>(options, L"AutoPowerIncrease");
    const LaserPower laser(device.cameraRecords()[2].handle);
    ScanStart start;
    if (scan && (start = startScan(options, *rig->sensors, autoPower, folder)).declined)
        return 2;
    const int applied = getOptionValue<int>(options, L"CurrentLaserPower");
    prepareReconstruction(device, *reconstructor);
    FrameRateCap rate(vgTickCount, hooks.sleep);
    DriftStatistics drift;
    std::unique_ptr<AutoIRExposureCtrl> exposure;
    if (getOptionValue<bool>(options, L"UseAutoIRExposure"))
        exposure = std::make_unique<AutoIRExposureCtrl>(std::vector<double>{5.0});
    PowerSweep sweep(start.initialPower, vgTickCount(), laser.limits);
    TestLoopPass pass(device, video, *reconstructor, nullptr, nullptr, {kFunction, true});
    FrameTools tools{pass, *rig, laser, *reconstructor, folder, start.table, drift};
    const PassesEnd end = runPasses(device, tools, scan, applied, sweep, rate, exposure.get());
    return finishLoop(device, end, start.table, folder);
}

} // namespace Kyr::Projector
