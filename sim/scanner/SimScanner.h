// The simulated hand-held scanner: three USB cameras with their identity
// EEPROMs, the chips on their I2C buses (device memory, potentiometers,
// temperature sensors, ADC, motion chips), button and LEDs, a hand-held
// trajectory, a warming laser, images on trigger, and switchable faults.
//
// The trajectory starts when the scanner is built (powered on): its path time
// is the clock's time since then, so a run with the same seed and the same
// clock sweeps the same path. Every capture's true pose is logged (captureLog)
// for tools that score a run; nothing of it reaches the camera SDK.
//
// A frame-paced scanner (ScannerConfig::framePeriodMs) runs on a ManualClock
// that stands still between its frames: the n-th trigger since power-on
// moves the clock to n frame periods after power-on and takes the path's
// pose there, its capture is read out by the next frame's slot, and it
// finishes by moving the clock to its end when the driver asks for it. What it delivers then depends on the frame's number,
// never on how fast the machine renders or the driver asks.
#pragma once

#include "sim/scanner/HandheldTrajectory.h"
#include "sim/scanner/ImageSource.h"
#include "sim/scanner/MemoryImage.h"
#include "sim/scanner/MotionChips.h"
#include "sim/scanner/SensorChips.h"
#include "sim/scanner/SimCamera.h"
#include "sim/scanner/SimClock.h"
#include "sim/scanner/Trajectory.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace KyrSim {

// Drift injected into what the motion chips report: biases that grow
// linearly with the path time (per second of path). The gravity vector the
// driver derives from the accelerometers tilts with them.
struct MotionDrift {
    Eigen::Vector3d gyroBiasPerSecond = Eigen::Vector3d::Zero();  // rad/s per s, scanner axes
    Eigen::Vector3d accelBiasPerSecond = Eigen::Vector3d::Zero(); // m/s^2 per s, scanner axes
};

// The truth of one capture of the right infrared camera (the frame's master).
struct CaptureTruth {
    double timeMs = 0.0;      // clock time of the exposure's middle
    double pathSeconds = 0.0; // where on the trajectory the pose was taken
    ScannerPose pose;         // world to scanner
    int frameIndex = 0;       // triggers before this one since power-on
};

struct ScannerConfig {
    std::string model = "02"; // the family is the first letter
    int serial = 123456;
    int usbGeneration = 30; // 20 or 30
    int cameraCount = 3;    // 2 (no colour camera) to 4 (an extra camera with no role)
    double bootMs = 0.0;    // enumerates with product id 0x1000 for this long after plug-in

    // Device memory: the file that keeps it between runs (empty: RAM only).
    // A scanner whose file does not exist yet starts with the factory image
    // below, or blank (all 0xFF) when factoryImage is false.
    std::string memoryFile;
    bool factoryImage = true;
    std::vector<char> factoryCalibration; // "TARQCal" bytes; no entry while empty
    std::int64_t factoryCalibrationTime = 1700000000;
    std::array<std::uint8_t, 3> colourGains{10, 0, 17};
    float setPointTemperature = 25.0f;
    float setPointScale = 1.0f;

    // Potentiometer initial values: laser power, laser limits (low, high), LED power.
    std::array<std::uint8_t, 2> laserPowerInitial{150, 150};
    std::array<std::uint8_t, 2> laserLimitsInitial{100, 220};
    std::array<std::uint8_t, 2> ledPowerInitial{200, 60};

    int imuFifoDepth = 32;
    double ambientCelsius = 25.0;
    double laserWarmupCelsius = 10.0; // the laser settles this much above ambient
    double warmupTauS = 300.0;
    unsigned trajectorySeed = 1;
    // The path; null: a HandheldTrajectory of trajectorySeed.
    std::shared_ptr<const Trajectory> trajectory;
    // Above 0: frames paced on the scanner's clock, which must then be a
    // ManualClock (see the file's head); 0: captures start when triggered.
    double framePeriodMs = 0.0;
    MotionDrift motionDrift;

    // Identity faults.
    int brokenIdentCamera = -1;  // rig index whose ident text does not parse
    int secondSerialCamera = -1; // rig index that reports serial + 1
    bool serialZero = false;
};

// Faults that can be switched while the scanner runs.
struct FaultPlan {
    int neverFinishCamera = -1;      // rig index whose captures never finish
    int imageMemoryErrorCamera = -1; // rig index whose image memory cannot be read
    int slowCamera = -1;             // rig index whose captures take slowCaptureMs longer
    double slowCaptureMs = 5000.0;
    std::optional<double> laserTemperature; // forced readings
    std::optional<double> hubTemperature;
    int unplugAfterCaptures = -1; // the scanner drops off the bus at this trigger
    // The laser runs in its double mode while its power wiper lies in this
    // range (inclusive; none when first > second).
    std::pair<int, int> doubleModePower{1, 0};
};

class SimScanner {
public:
    // clock and imageSource may be null: the steady clock and ambient images.
    explicit SimScanner(ScannerConfig config, std::shared_ptr<const SimClock> clock = nullptr,
                        std::shared_ptr<ImageSource> imageSource = nullptr);
    ~SimScanner();
    SimScanner(const SimScanner&) = delete;
    SimScanner& operator=(const SimScanner&) = delete;

    const ScannerConfig& config() const { return m_config; }
    std::recursive_mutex& mutex() const { return m_mutex; }

    // Cameras in USB enumeration order (colour, left, right, extra).
    int cameraCount() const { return static_cast<int>(m_cameras.size()); }
    SimCamera& camera(int usbIndex) { return *m_cameras[usbIndex]; }
    SimCamera* rigCamera(int rigIndex);
    const SimCamera* rigCamera(int rigIndex) const;

    bool connected() const { return m_connected; }
    void setConnected(bool connected);
    double nowMs() const { return m_clock->nowMs(); }
    double connectedSinceMs() const { return m_connectedSince; }
    int usbProductId() const;

    // I2C transfers of a camera's bus; false when no chip acknowledges.
    bool i2cWrite(SimCamera& cam, int device, std::uint32_t registerArg, const std::uint8_t* data, int count);
    bool i2cRead(SimCamera& cam, int device, std::uint32_t registerArg, std::uint8_t* data, int count);
    // I2C transfers so far, over every bus.
    long i2cTransfers() const { return m_i2cCalls; }
    // The n-th I2C transfer from now (1 = the next) and the count - 1 after it fail.
    void failI2cTransfer(long n, int count = 1);
    // The n-th I2C transfer from now and the count - 1 after it succeed but
    // read inverted bits (a disturbed bus).
    void corruptI2cRead(long n, int count = 1);

    // Capture: a trigger on an armed camera starts its exposure; when that
    // camera's flash output is the trigger output (low-active), every other
    // armed camera in hardware-trigger mode starts with it.
    void trigger(SimCamera& cam);
    // Starts the exposure of one armed camera.
    void startCapture(SimCamera& cam);
    // true once the camera's capture has been exposed and read out.
    bool finished(SimCamera& cam);

    // GPIO states as read: outputs as set, and the button on the left
    // infrared camera's GPIO 1 (high = released) when that is an input.
    std::uint32_t gpioStates(SimCamera& cam);
    void outputsChanged(SimCamera& cam);

    // Button: pressed now, or during the scripted intervals (ms on the clock).
    void setButtonPressed(bool pressed);
    void setButtonTimeline(std::vector<std::pair<double, double>> presses);
    // LED outputs of the right infrared camera, as (time, GPIO states) on every change.
    std::vector<std::pair<double, std::uint32_t>> ledHistory() const;

    double laserTemperature() const;
    double hubTemperature() const;
    FaultPlan& faults() { return m_faults; }

    PotentiometerChip& laserPower() { return m_laserPower; }
    PotentiometerChip& laserLimits() { return m_laserLimits; }
    PotentiometerChip& ledPower() { return m_ledPower; }
    FifoMotionChip& gyroscope() { return *m_gyroscope; }
    MemoryImage& memory() { return m_memory; }
    // The path on the scanner's clock (calls take clock seconds).
    const ClockedTrajectory& trajectory() const { return m_trajectory; }
    int captureCount() const { return m_captures; }
    std::vector<CaptureTruth> captureLog() const;
    // A frame-paced scanner's frame `frameIndex` (triggers since power-on):
    // where on the path its pose is taken (seconds from the path's start) and
    // the start of its slot on the clock (ms), frameIndex frame periods after
    // power-on. For a scanner that is not frame-paced both are 0.
    double framePathSeconds(int frameIndex) const;
    double frameSlotMs(int frameIndex) const;

    // Captures of the trigger `frameIndex` and after do not finish until
    // releaseCaptures: a host that must act at that frame (stop a recording)
    // holds the driver there. capturesWaiting() is true once the driver has
    // asked for a held capture. A driver gives up on a capture held too long.
    void holdCaptures(int frameIndex);
    void releaseCaptures();
    bool capturesWaiting() const;
    // The camera SDK's first ask for a held capture waits, on the host's own
    // time and at most `limitMs` of it, until the host releases it; later
    // asks do not wait, so the driver's polls give up on the scanner's clock.
    // Call it without holding mutex().
    void awaitRelease(SimCamera& cam, double limitMs = kHeldCaptureLimitMs);
    static constexpr double kHeldCaptureLimitMs = 60000.0;
    // From now on a frame-paced scanner's captures also finish no earlier on
    // `realTime` (null: the steady clock) than their end lies from now on the
    // scanner's clock: it delivers at its frame rate in real time, however
    // fast it is asked. A capture asked for late finishes at once.
    void paceInRealTime(std::shared_ptr<const SimClock> realTime = nullptr);

private:
    void buildCameras();
    std::size_t usbIndex(const SimCamera& cam) const;
    void wireBuses();
    bool i2cFaultNow();
    ExposureRequest exposureRequest(const SimCamera& cam, double startMs) const;
    bool held(const SimCamera& cam) const;
    bool beforeRealTime(double clockMs) const;
    void readOut(SimCamera& cam);
    int adcCounts(int channel);
    bool buttonPressed() const;

    ScannerConfig m_config;
    std::shared_ptr<const SimClock> m_clock;
    std::shared_ptr<ManualClock> m_pacedClock; // the clock again, for a frame-paced scanner
    std::shared_ptr<ImageSource> m_imageSource;
    mutable std::recursive_mutex m_mutex;
    bool m_connected = false;
    double m_connectedSince = 0.0;
    double m_poweredOnMs = 0.0;

    std::vector<std::unique_ptr<SimCamera>> m_cameras;
    std::vector<ExposureRequest> m_pending; // per USB index, the capture under way
    ClockedTrajectory m_trajectory;
    std::vector<CaptureTruth> m_captureLog;
    MemoryImage m_memory;
    std::vector<std::unique_ptr<EepromChip>> m_eeproms;
    PotentiometerChip m_laserPower;
    PotentiometerChip m_laserLimits;
    PotentiometerChip m_ledPower;
    TemperatureChip m_hubSensor;
    TemperatureChip m_laserSensor;
    AdcChip m_adc;
    std::unique_ptr<FifoMotionChip> m_gyroscope;
    std::unique_ptr<FifoMotionChip> m_accelerometer2;
    std::unique_ptr<BurstAccelerometerChip> m_accelerometer1;

    FaultPlan m_faults;
    long m_i2cFailFrom = 0;
    long m_i2cFailTo = 0;
    long m_i2cCalls = 0;
    long m_corruptFrom = 0;
    long m_corruptTo = 0;
    int m_captures = 0;
    std::vector<int> m_frameIndex;    // per USB index, the trigger of the capture under way
    int m_holdFrom = -1;              // captures from this trigger on are held; -1: none
    bool m_heldAskedFor = false;
    std::condition_variable_any m_released; // releaseCaptures
    std::shared_ptr<const SimClock> m_realTime;              // null: not paced in real time
    std::pair<double, double> m_realTimeFrom{0.0, 0.0};      // (real ms, scanner ms) of paceInRealTime
    bool m_buttonDown = false;
    std::vector<std::pair<double, double>> m_buttonTimeline;
    std::vector<std::pair<double, std::uint32_t>> m_ledHistory;
};

} // namespace KyrSim
