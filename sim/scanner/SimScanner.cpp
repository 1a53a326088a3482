/*
 * Simulates the scanner as its driver meets it: USB cameras with chips on their I2C buses,
 * triggers, flash outputs, a button and faults to order. A trigger starts captures on the armed
 * cameras and freezes the settings and pose of each in m_pending; the image is rendered only when
 * finished() finds the capture's time has come. With a frame period set, the scanner itself moves
 * its manual clock, from slot to slot on triggers and to the end of a capture on polls. Public
 * calls that touch changing state take m_mutex, while helpers such as startCapture, held and
 * buttonPressed expect it to be held already.
 */
#include "sim/scanner/SimScanner.h"

#include "sim/scanner/FactoryMemory.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace KyrSim {

namespace {
constexpr double kGyroRadPerCount = 0.0005326322;
constexpr double kAccelPerCount = 0.0011975098;
// Values of a camera's flashMode. Low active makes trigger() fire the other cameras too; the two
// high modes decide in exposureRequest() how long the laser or the LEDs light an exposure.
constexpr std::uint32_t kFlashTriggerLowActive = 1, kFlashTriggerHighActive = 2, kFlashConstantHigh = 3;
constexpr int kHardwareTrigger = 0x1001;

// Copies the object as it lies in memory, so numbers keep the byte order of the host.
std::vector<std::uint8_t> bytesOf(const void* p, std::size_t n)
{
    const auto* b = static_cast<const std::uint8_t*>(p);
    return {b, b + n};
}

// The calibration entry is left out when the configuration has none; the time, colour gains and
// set point are stored regardless.
std::vector<MemoryEntry> factoryEntries(const ScannerConfig& c)
{
    std::vector<MemoryEntry> entries;
    if (!c.factoryCalibration.empty())
        entries.push_back({"TARQCal", bytesOf(c.factoryCalibration.data(), c.factoryCalibration.size())});
    entries.push_back({"TARQCT", bytesOf(&c.factoryCalibrationTime, sizeof c.factoryCalibrationTime)});
    entries.push_back({"ColGains", bytesOf(c.colourGains.data(), c.colourGains.size())});
    const float setPoint[2] = {c.setPointTemperature, c.setPointScale};
    entries.push_back({"WlTSetPt", bytesOf(setPoint, sizeof setPoint)});
    return entries;
}
} // namespace

// Members are initialised in the order of their declaration, so m_config and m_clock must be
// declared ahead of those that read them here. The sensor callbacks capture `this`, which ties
// them to this object's address. They serve bus transfers, during which i2cRead or i2cWrite holds
// m_mutex, so the functions they call must not lock it.
SimScanner::SimScanner(ScannerConfig config, std::shared_ptr<const SimClock> clock,
                       std::shared_ptr<ImageSource> imageSource)
    : m_config(std::move(config)),
      m_clock(clock ? std::move(clock) : std::make_shared<SteadyClock>()),
      m_imageSource(imageSource ? std::move(imageSource) : std::make_shared<AmbientImageSource>()),
      m_poweredOnMs(m_clock->nowMs()),
      m_trajectory(m_config.trajectory ? m_config.trajectory
                                       : std::make_shared<HandheldTrajectory>(m_config.trajectorySeed),
                   m_poweredOnMs),
      m_memory(m_config.memoryFile),
      m_laserPower(m_config.laserPowerInitial[0], m_config.laserPowerInitial[1]),
      m_laserLimits(m_config.laserLimitsInitial[0], m_config.laserLimitsInitial[1]),
      m_ledPower(m_config.ledPowerInitial[0], m_config.ledPowerInitial[1]),
      m_hubSensor([this] { return hubTemperature(); }),
      m_laserSensor([this] { return laserTemperature(); }),
      m_adc([this](int channel) { return adcCounts(channel); })
{
    // Pacing has to move a clock that was handed over as const, hence the casts. Any clock that is
    // not a ManualClock, the default steady clock included, is refused.
    if (m_config.framePeriodMs > 0.0) {
        // The caller made the clock for this scanner to move.
        m_pacedClock = std::dynamic_pointer_cast<ManualClock>(std::const_pointer_cast<SimClock>(m_clock));
        if (!m_pacedClock)
            throw std::invalid_argument("a frame-paced scanner needs a manual clock");
    }
    // A memory file that could be loaded wins over the factory image, so what it holds is not
    // overwritten at the next start.
    if (!m_memory.loaded() && m_config.factoryImage)
        m_memory.assign(factoryMemoryImage(factoryEntries(m_config)));
    // The cameras must exist first, because wireBuses looks them up to attach the chips.
    buildCameras();
    wireBuses();
}

SimScanner::~SimScanner() = default;

void SimScanner::buildCameras()
{
    // USB order: colour, left, right, then the extra camera.
    struct Slot {
        int rig;
        CameraIdentity id;
    };
    std::vector<Slot> slots = {
        {kColour, {'C', 'N', 'S', 0x67, false, 1280, 1024}},
        {kLeftIr, {'L', 'H', 'F', 0x200, true, 1280, 1024}},
        {kRightIr, {'R', 'N', 'L', 0x200, true, 1280, 1024}},
        {kExtraIr, {'X', 'N', 'N', 0x64, true, 1280, 1024}},
    };
    // Three cameras lack the extra one; with fewer than three the colour camera goes too, leaving
    // left and right. Both removals rely on the order of the table.
    if (m_config.cameraCount < 4)
        slots.pop_back();
    if (m_config.cameraCount < 3)
        slots.erase(slots.begin());

    for (const Slot& s : slots) {
        // The two serial options affect only the identification text; the camera's own serial
        // below is built from the configured number whatever they say.
        int serial = m_config.serialZero ? 0 : m_config.serial;
        if (s.rig == m_config.secondSerialCamera)
            ++serial;
        char ident[64];
        // The broken text lacks its last field, the role character.
        if (s.rig == m_config.brokenIdentCamera)
            std::snprintf(ident, sizeof ident, "TARQ_OV %.2s%d %c %c", m_config.model.c_str(), serial, s.id.position,
                          s.id.high);
        else
            std::snprintf(ident, sizeof ident, "TARQ_OV %.2s%d %c %c %c", m_config.model.c_str(), serial,
                          s.id.position, s.id.high, s.id.role);
        char cameraSerial[16];
        std::snprintf(cameraSerial, sizeof cameraSerial, "41%06d%d", m_config.serial % 1000000, s.rig);
        m_cameras.push_back(std::make_unique<SimCamera>(s.rig, s.id, ident, cameraSerial));
    }
    // Both arrays run parallel to m_cameras and are indexed by usbIndex, not by rig index.
    m_pending.resize(m_cameras.size());
    m_frameIndex.assign(m_cameras.size(), 0);
}

void SimScanner::wireBuses()
{
    // The sensor functions take clock milliseconds, while the trajectory wants seconds. A bias
    // grows in proportion to path time: 0.001 per second adds 0.01 after 10 s.
    const int depth = m_config.imuFifoDepth;
    // Chip axes from the scanner's axes: the driver maps them back.
    auto gyro = [this](double ms) {
        return Eigen::Vector3d(m_trajectory.angularRate(ms * 1e-3) +
                               m_config.motionDrift.gyroBiasPerSecond * m_trajectory.pathSeconds(ms));
    };
    auto force = [this](double ms) {
        return Eigen::Vector3d(m_trajectory.specificForce(ms * 1e-3) +
                               m_config.motionDrift.accelBiasPerSecond * m_trajectory.pathSeconds(ms));
    };
    // Each accelerometer sits differently on its board: a force of (1, 2, 3) in scanner axes reads
    // (-2, -1, 3) on this chip and (1, -2, 3) on the other.
    auto accel2 = [force](double ms) {
        const Eigen::Vector3d f = force(ms);
        return Eigen::Vector3d(-f.y(), -f.x(), f.z());
    };
    auto accel1 = [force](double ms) {
        const Eigen::Vector3d f = force(ms);
        return Eigen::Vector3d(f.x(), -f.y(), f.z());
    };
    m_gyroscope = std::make_unique<FifoMotionChip>(MotionFifo(*m_clock, gyro, kGyroRadPerCount, depth), 0x0F, 0xD4, 0x3F);
    m_accelerometer2 =
        std::make_unique<FifoMotionChip>(MotionFifo(*m_clock, accel2, kAccelPerCount, depth), 0x0F, 0x33, 0x57);
    m_accelerometer1 = std::make_unique<BurstAccelerometerChip>(MotionFifo(*m_clock, accel1, kAccelPerCount, depth));

    // Cameras get plain pointers to chips that the scanner owns. Without a colour camera these six
    // are on no bus, and transfers to them fail.
    if (SimCamera* colour = rigCamera(kColour)) {
        colour->attach(0xA6, &m_laserPower);
        colour->attach(0xAC, &m_laserLimits);
        colour->attach(0xA8, &m_ledPower);
        colour->attach(0x92, &m_hubSensor);
        colour->attach(0x94, &m_laserSensor);
        colour->attach(0x68, &m_adc);
    }
    // One memory is spread over four chips in steps of 0x10000: the right camera's start at 0 and
    // 0x10000, the left one's at 0x20000 and 0x30000. The order of this array decides which camera
    // holds the lower half.
    const int memoryCameras[2] = {kRightIr, kLeftIr};
    for (int bus = 0; bus < 2; ++bus) {
        SimCamera* cam = rigCamera(memoryCameras[bus]);
        if (!cam)
            continue;
        for (int chip = 0; chip < 2; ++chip) {
            m_eeproms.push_back(std::make_unique<EepromChip>(m_memory, 0x10000u * (2 * bus + chip)));
            cam->attach(chip == 0 ? 0xAC : 0xAE, m_eeproms.back().get());
        }
    }
    if (SimCamera* right = rigCamera(kRightIr))
        right->attach(0x3A, m_accelerometer1.get());
    if (SimCamera* left = rigCamera(kLeftIr)) {
        left->attach(0xD5, m_gyroscope.get());
        left->attach(0x30, m_accelerometer2.get());
    }
}

// The search has no end test, so `cam` must be one of this scanner's own cameras.
std::size_t SimScanner::usbIndex(const SimCamera& cam) const
{
    std::size_t i = 0;
    while (m_cameras[i].get() != &cam)
        ++i;
    return i;
}

SimCamera* SimScanner::rigCamera(int rigIndex)
{
    return const_cast<SimCamera*>(std::as_const(*this).rigCamera(rigIndex));
}

const SimCamera* SimScanner::rigCamera(int rigIndex) const
{
    for (auto& c : m_cameras)
        if (c->rigIndex() == rigIndex)
            return c.get();
    return nullptr;
}

void SimScanner::setConnected(bool connected)
{
    std::lock_guard lock(m_mutex);
    // Only the change from unplugged to plugged restarts the boot time and clears the cameras'
    // capture state; a repeated call with true changes nothing. Exposure, gain and flash settings
    // and the capture count survive.
    if (connected && !m_connected) {
        m_connectedSince = m_clock->nowMs();
        for (auto& c : m_cameras) {
            c->opened = false;
            c->armed = c->capturing = c->imageReady = false;
        }
    }
    m_connected = connected;
}

// For bootMs after plugging in, the device shows another product id: connected at 5000 with bootMs
// 2000, it reports 0x1000 until the clock reaches 7000, then 0x1245.
int SimScanner::usbProductId() const
{
    return m_clock->nowMs() - m_connectedSince < m_config.bootMs ? 0x1000 : 0x1245;
}

// Counts the transfer as well as judging it, so it must run exactly once per read or write. That
// is why both callers put it first in their conditions: a transfer to an absent chip counts too.
bool SimScanner::i2cFaultNow()
{
    ++m_i2cCalls;
    return m_i2cCalls >= m_i2cFailFrom && m_i2cCalls < m_i2cFailTo;
}

// Counts from the transfers made so far, with n = 1 meaning the next one. After 10 transfers,
// failI2cTransfer(1, 2) fails numbers 11 and 12.
void SimScanner::failI2cTransfer(long n, int count)
{
    std::lock_guard lock(m_mutex);
    m_i2cFailFrom = m_i2cCalls + n;
    m_i2cFailTo = m_i2cFailFrom + count;
}

bool SimScanner::i2cWrite(SimCamera& cam, int device, std::uint32_t registerArg, const std::uint8_t* data, int count)
{
    std::lock_guard lock(m_mutex);
    I2cDevice* chip = cam.chip(device);
    if (i2cFaultNow() || !chip)
        return false;
    return chip->write(registerArg, data, count);
}

bool SimScanner::i2cRead(SimCamera& cam, int device, std::uint32_t registerArg, std::uint8_t* data, int count)
{
    std::lock_guard lock(m_mutex);
    I2cDevice* chip = cam.chip(device);
    if (i2cFaultNow() || !chip || !chip->read(registerArg, data, count))
        return false;
    // i2cFaultNow has already advanced the count, so the window is numbered as in failI2cTransfer.
    // A corrupted read still reports success, but its bytes are inverted: 0x0F arrives as 0xF0.
    if (m_i2cCalls >= m_corruptFrom && m_i2cCalls < m_corruptTo)
        for (int i = 0; i < count; ++i)
            data[i] = static_cast<std::uint8_t>(~data[i]);
    return true;
}

void SimScanner::corruptI2cRead(long n, int count)
{
    std::lock_guard lock(m_mutex);
    m_corruptFrom = m_i2cCalls + n;
    m_corruptTo = m_corruptFrom + count;
}

// Takes a snapshot of everything the image depends on, so settings changed after the start of a
// capture do not reach its image. The pose of an unpaced scanner is that of the middle of the
// exposure.
ExposureRequest SimScanner::exposureRequest(const SimCamera& cam, double startMs) const
{
    ExposureRequest r;
    r.cameraIndex = cam.rigIndex();
    r.infrared = cam.identity().infrared;
    r.exposureMs = cam.exposureMs;
    r.timeMs = startMs + cam.exposureMs / 2.0;
    r.gain = cam.gainMaster;
    r.colourGains[0] = cam.gainRed;
    r.colourGains[1] = cam.gainGreen;
    r.colourGains[2] = cam.gainBlue;
    r.laserTemperature = laserTemperature();
    r.frameIndex = m_captures;
    // A frame-paced scanner is where its frame's number puts it on the path.
    r.pose = m_pacedClock ? m_trajectory.path().pose(framePathSeconds(m_captures))
                          : m_trajectory.pose(r.timeMs * 1e-3);

    // The laser hangs on the right infrared camera's flash output, the LEDs on the left one's.
    auto pulse = [&](const SimCamera* driver) {
        if (!driver)
            return 0.0;
        if (driver->flashMode == kFlashConstantHigh)
            return cam.exposureMs;
        if (driver->flashMode != kFlashTriggerHighActive)
            return 0.0;
        // A duration of 0 means the whole exposure. The light counts only while this camera
        // exposes: for 5 ms of exposure and a 3 ms pulse, a delay of 1 ms leaves all 3 ms, a delay
        // of 4 ms just 1 ms.
        const double duration = driver->flashDurationUs == 0 ? cam.exposureMs : driver->flashDurationUs / 1000.0;
        const double delay = std::max(0, driver->flashDelayUs) / 1000.0;
        return std::clamp(cam.exposureMs - delay, 0.0, duration);
    };
    r.laserPulseMs = pulse(rigCamera(kRightIr));
    r.laserPower = r.laserPulseMs > 0.0 ? m_laserPower.wiper(0) : 0.0;
    // Needs a firing laser and a wiper setting inside the fault's range, both ends included.
    r.doubleMode = r.laserPower > 0.0 && m_faults.doubleModePower.first <= m_laserPower.wiper(0) &&
                   m_laserPower.wiper(0) <= m_faults.doubleModePower.second;
    r.flashPulseMs = pulse(rigCamera(kLeftIr));
    r.flashPower = r.flashPulseMs > 0.0 ? m_ledPower.wiper(0) : 0.0;
    return r;
}

// An arming is good for one capture; a trigger on an unarmed camera does nothing here.
void SimScanner::startCapture(SimCamera& c)
{
    std::lock_guard lock(m_mutex);
    if (!c.armed)
        return;
    c.armed = false;
    c.capturing = true;
    c.imageReady = false;
    // Moves time to this frame's slot before the start is read. A clock already past the slot
    // stays where it is, and the capture then starts late.
    if (m_pacedClock)
        m_pacedClock->advanceTo(frameSlotMs(m_captures));
    const double startMs = m_clock->nowMs() + c.triggerDelayUs / 1000.0;
    double ready = startMs + c.exposureMs + c.minFrameTimeS() * 1000.0;
    // A frame-paced scanner's frame is read out by the next frame's slot.
    if (m_pacedClock)
        ready = std::max(startMs + c.exposureMs,
                         std::min(ready, frameSlotMs(m_captures + 1)));
    // The faults come after the cap, which would otherwise swallow the delay.
    if (c.rigIndex() == m_faults.slowCamera)
        ready += m_faults.slowCaptureMs;
    if (c.rigIndex() == m_faults.neverFinishCamera)
        ready = std::numeric_limits<double>::infinity();
    c.readyAtMs = ready;
    const ExposureRequest& r = m_pending[usbIndex(c)] = exposureRequest(c, startMs);
    m_frameIndex[usbIndex(c)] = r.frameIndex;
    const double pathSeconds =
        m_pacedClock ? framePathSeconds(r.frameIndex) : m_trajectory.pathSeconds(r.timeMs);
    // Logged for the right infrared camera alone, so a trigger that starts several cameras adds
    // one entry, not one per camera.
    if (c.rigIndex() == kRightIr)
        m_captureLog.push_back({r.timeMs, pathSeconds, r.pose, r.frameIndex});
}

double SimScanner::framePathSeconds(int frameIndex) const
{
    return m_pacedClock ? frameIndex * m_config.framePeriodMs * 1e-3 : 0.0;
}

// With power on at 500 and a period of 40 ms, frame 25 has its slot at 1500, while
// framePathSeconds puts it 1 s along the path.
double SimScanner::frameSlotMs(int frameIndex) const
{
    return m_pacedClock ? m_poweredOnMs + frameIndex * m_config.framePeriodMs : 0.0;
}

std::vector<CaptureTruth> SimScanner::captureLog() const
{
    std::lock_guard lock(m_mutex);
    return m_captureLog;
}

void SimScanner::trigger(SimCamera& cam)
{
    std::lock_guard lock(m_mutex);
    startCapture(cam);
    if (cam.flashMode == kFlashTriggerLowActive)
        for (auto& other : m_cameras)
            if (other.get() != &cam && other->triggerMode == kHardwareTrigger)
                startCapture(*other);
    // Raised only after all cameras have started, so those of one trigger share a frame index,
    // slot and paced pose. It counts triggers, even one that found its camera unarmed.
    ++m_captures;
    if (m_faults.unplugAfterCaptures >= 0 && m_captures >= m_faults.unplugAfterCaptures)
        m_connected = false;
}

void SimScanner::readOut(SimCamera& cam)
{
    const std::size_t i = usbIndex(cam);
    const int w = cam.identity().width, h = cam.identity().height;
    cv::Mat upright(h, w, CV_8UC1);
    m_imageSource->render(m_pending[i], upright);
    // Cameras marked 'H' deliver their image turned by 180 degrees, so the upright rendering is
    // flipped about both axes; in the table of buildCameras that is the left one.
    if (cam.identity().high == 'H')
        cv::flip(upright, cam.image, -1);
    else
        cam.image = upright;
}

// Captures with an index below m_holdFrom finish as usual: a hold from 5 lets frames 0 to 4
// through.
bool SimScanner::held(const SimCamera& cam) const
{
    return m_holdFrom >= 0 && cam.capturing && m_frameIndex[usbIndex(cam)] >= m_holdFrom;
}

void SimScanner::holdCaptures(int frameIndex)
{
    std::lock_guard lock(m_mutex);
    // Negative indices become 0, since a negative m_holdFrom means that nothing is held.
    m_holdFrom = std::max(0, frameIndex);
    m_heldAskedFor = false;
}

void SimScanner::releaseCaptures()
{
    {
        std::lock_guard lock(m_mutex);
        m_holdFrom = -1;
        m_heldAskedFor = false;
    }
    // Notified after the lock is released, so a woken thread can take the mutex at once.
    m_released.notify_all();
}

// Blocks only for the first request that meets a held capture; once m_heldAskedFor is set, by this
// call or by finished(), later calls return at once. The wait gives up the mutex, so
// releaseCaptures can get in, and it ends after limitMs at the latest.
void SimScanner::awaitRelease(SimCamera& cam, double limitMs)
{
    std::unique_lock lock(m_mutex);
    if (!held(cam) || m_heldAskedFor)
        return;
    m_heldAskedFor = true;
    m_released.wait_for(lock, std::chrono::duration<double, std::milli>(limitMs), [&] { return !held(cam); });
}

bool SimScanner::capturesWaiting() const
{
    std::lock_guard lock(m_mutex);
    return m_heldAskedFor;
}

void SimScanner::paceInRealTime(std::shared_ptr<const SimClock> realTime)
{
    std::lock_guard lock(m_mutex);
    m_realTime = realTime ? std::move(realTime) : std::make_shared<SteadyClock>();
    // Pairs the two clocks at one moment; beforeRealTime compares the time passed on each since
    // then.
    m_realTimeFrom = {m_realTime->nowMs(), m_clock->nowMs()};
}

// With origins of 100 real and 1000 simulated, simulated time 1040 is held back until the real
// clock reads 140. Without a real-time clock nothing is held back, and frames come as fast as they
// are polled.
bool SimScanner::beforeRealTime(double clockMs) const
{
    return m_realTime && m_realTime->nowMs() - m_realTimeFrom.first < clockMs - m_realTimeFrom.second;
}

// Polling drives the capture to its end: it may move the clock, renders the image once and then
// keeps returning true until the camera is started again or plugged in anew.
bool SimScanner::finished(SimCamera& cam)
{
    std::lock_guard lock(m_mutex);
    if (held(cam)) {
        m_heldAskedFor = true;
        return false;
    }
    // A frame-paced scanner's time runs to the end of the capture asked for.
    if (m_pacedClock && cam.capturing && std::isfinite(cam.readyAtMs)) {
        if (beforeRealTime(cam.readyAtMs))
            return false;
        m_pacedClock->advanceTo(cam.readyAtMs);
    }
    if (cam.capturing && m_clock->nowMs() >= cam.readyAtMs) {
        readOut(cam);
        cam.capturing = false;
        cam.imageReady = true;
    }
    return !cam.capturing && cam.imageReady;
}

// Presses are pairs of start and end in milliseconds of the scanner's clock, with the end
// excluded. A button held down by setButtonPressed counts whatever the timeline says.
bool SimScanner::buttonPressed() const
{
    if (m_buttonDown)
        return true;
    const double now = m_clock->nowMs();
    return std::any_of(m_buttonTimeline.begin(), m_buttonTimeline.end(),
                       [now](const auto& p) { return now >= p.first && now < p.second; });
}

std::uint32_t SimScanner::gpioStates(SimCamera& cam)
{
    std::lock_guard lock(m_mutex);
    std::uint32_t states = cam.gpioOutputs & cam.gpioDirections;
    // The button is wired to the left camera's first pin and pulls it low: pressed reads 0,
    // released 1. The pin counts as an input when configured so or when its direction bit is
    // clear; otherwise the output state stands.
    const bool gpio1Input = cam.gpioConfiguration[0] == 1 || !(cam.gpioDirections & 1);
    if (cam.rigIndex() == kLeftIr && gpio1Input)
        states = (states & ~1u) | (buttonPressed() ? 0u : 1u);
    return states;
}

void SimScanner::outputsChanged(SimCamera& cam)
{
    std::lock_guard lock(m_mutex);
    // Adds an entry for each call, changed or not, with just the two lowest pins and only those
    // set as outputs.
    if (cam.rigIndex() == kRightIr)
        m_ledHistory.emplace_back(m_clock->nowMs(), cam.gpioOutputs & cam.gpioDirections & 3u);
}

void SimScanner::setButtonPressed(bool pressed)
{
    std::lock_guard lock(m_mutex);
    m_buttonDown = pressed;
}

void SimScanner::setButtonTimeline(std::vector<std::pair<double, double>> presses)
{
    std::lock_guard lock(m_mutex);
    m_buttonTimeline = std::move(presses);
}

std::vector<std::pair<double, std::uint32_t>> SimScanner::ledHistory() const
{
    std::lock_guard lock(m_mutex);
    return m_ledHistory;
}

double SimScanner::laserTemperature() const
{
    if (m_faults.laserTemperature)
        return *m_faults.laserTemperature;
    // Warm-up approaches its end value exponentially: with 22 degrees ambient, 10 of warm-up and a
    // time constant of 60 s, the laser is at about 28.3 after 60 s. The lower bound covers a clock
    // set back before power-on.
    const double s = std::max(0.0, m_clock->nowMs() - m_poweredOnMs) * 1e-3;
    return m_config.ambientCelsius + m_config.laserWarmupCelsius * (1.0 - std::exp(-s / m_config.warmupTauS));
}

double SimScanner::hubTemperature() const
{
    if (m_faults.hubTemperature)
        return *m_faults.hubTemperature;
    // Half the laser's rise above ambient: 28 at the laser and 22 around it give 25. A laser
    // temperature forced by a fault therefore moves the hub as well, unless the hub has its own.
    return m_config.ambientCelsius + 0.5 * (laserTemperature() - m_config.ambientCelsius);
}

int SimScanner::adcCounts(int channel)
{
    // The laser draws current only while its output is held on (or firing).
    const SimCamera* laser = rigCamera(kRightIr);
    const bool on = laser && laser->flashMode == kFlashConstantHigh;
    const double power = m_laserPower.wiper(0) / 255.0;
    switch (channel) {
    // At full power (wiper 255) channel 0 reads 4000 and channel 1 reads 1200; wiper 51 gives a
    // fifth, 800 and 240. When off, both show a small constant offset rather than 0.
    case 0: return on ? static_cast<int>(std::lround(power * 2.0 / 0.0005)) : 12;
    case 1: return on ? static_cast<int>(std::lround(power * 1.2 / 0.001)) : 5;
    default: return 0;
    }
}

} // namespace KyrSim
