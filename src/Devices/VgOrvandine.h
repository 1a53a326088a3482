// The hand-held scanner behind the capture-device interface: three cameras
// (right and left infrared, colour), the laser-dot projector and flash, the
// sensors and the device memory. This class opens and closes the device,
// probes a connected scanner, switches capture modes and exposure, keeps the
// calibration in the device memory and chooses between the stored ones,
// carries the projector wavelength set point over temperature, and writes the
// parameters that depend on the scanner family. Its frame path captures a
// frame from the cameras or a recording, hands out the image channels,
// records them, and computes the sparse 3-D points of the laser dots.
#pragma once

#include "KyrDevice/VgCaptureDevice.h"
#include "TamLib/AttrContainer.h"
#include "src/Base/OptionCatalog.h"
#include "src/Devices/AutoIRExposureCtrl.h"
#include "src/Devices/VgIoResult.h"
#include "src/Devices/VgOrvandineCaptureSettings.h"
#include "src/Devices/VgOrvandineDoubleModeDetector.h"
#include "src/Devices/VgOrvandineFlash.h"
#include "src/Devices/VgOrvandineMemory.h"
#include "src/Devices/VgOrvandinePersistency.h"
#include "src/Devices/VgOrvandinePowerAccess.h"
#include "src/Devices/VgOrvandineSensors.h"
#include "src/Devices/VgUeye.h"
#include "src/Reconstruction/VgOrvandineReconstruction.h"
#include "TamLib/StatisticVal.h"

#include <Eigen/Core>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace Tamv6m2p4i30t0 {
class Video;
}

// The projector calibration loops' way to the device's state (src/Projector).
struct ProjectorDeviceAccess;
struct DeviceSetupHooks;
class Reconstructor_laserdots_3D;

class VgOrvandine : public VgCaptureDevice {
    friend struct ProjectorDeviceAccess;

public:
    using CaptureMode = VgOrvandineCaptureSettings::CaptureMode;
    using SetPoint = std::pair<float, float>; // (temperature, wavelength scale); (0, 0): none
    using VideoPtr = Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Video>;

    static constexpr int kVendorId = 0x1409;
    static constexpr int kProductId = 0x1245;
    static constexpr int kProductIdBooting = 0x1000;

    // Calibration commands of manageCalibration.
    enum CalibrationCommand : int {
        kFactory = 0x10,
        kUser = 0x20,
        kStore = 0x01,
        kLoad = 0x02,
        kErase = 0x04,
        kExists = 0x08,
        kFormat = 0x100000,
    };

    // The grab data of one frame.
    struct GrabData {
        double timestamp = 0.0; // seconds
        CaptureMode captureMode = VgOrvandineCaptureSettings::Standard;
        float laserTemperature = 0.0f;
        float hubTemperature = 0.0f;
        std::int32_t colorGainMaster = 0;
        std::int32_t colorGainRed = 0, colorGainGreen = 0, colorGainBlue = 0;
        std::int32_t irGain = 0;
        double maxAutoGain = 0.0;
        double colorExposureTime = 0.0; // ms
        double irExposureTime[2] = {0.0, 0.0};
        std::int32_t autoIrMode = -1;
        double autoIrMeanGrey = 0.0;
        bool autoIrRatioOk = false;
        double autoIrFirstExposureTime = 0.0;
        VgOrvandineSensors::MotionRecord motion{};
    };

    // One triangulated dot as one infrared camera saw it.
    struct DotInfo {
        std::int32_t peak = 0;
        std::int32_t background = 0;
        bool bright = false;
    };

    // Waits of the frame path: the sleeps between polls of the cameras and
    // between retries, and (threaded device) the consumer's polls for a new
    // frame. An empty sleep waits on the host's clock (Time::sleep), an
    // empty poll sleeps for the time given.
    struct GrabWaits {
        std::function<void(int ms)> sleep;
        std::function<void(int ms)> poll;
    };

    struct ColorAoi {
        std::int32_t left = 0, top = 0, width = 0, height = 0;
    };

    // The plug-in's option container (a private one when null) and the
    // reconstructor (the laser-dot reconstructor when null).
    explicit VgOrvandine(AttrContainerPtr options = nullptr,
                         std::unique_ptr<VgOrvandineReconstruction> reconstructor = nullptr);
    ~VgOrvandine() override;

    // Capture-device interface.
    int command(Component component, ComponentState state) override;
    DeviceDescription deviceState() override;
    DeviceType deviceType() const override { return 300; }
    bool isOpened() const override { return opened; }
    void release() override;
    void reset() override;
    double get(int) override { return 0.0; }
    bool open(int id, const Vek_1_1::String& output, AttrContainerPtr params) override;
    bool open(const Vek_1_1::String& input, const Vek_1_1::String& output, AttrContainerPtr params) override;
    bool grab(bool synchronous) override;
    bool retrieve(cv::Mat& image, int channel) override;
    bool seek(unsigned int frame) override;
    void setCalibration(VgCaptureCalibration& calibration) override;
    void getCalibration(VgCaptureCalibration& calibration) override { calibration = deviceCalibration; }
    bool getDefaultCalibration(VgCaptureCalibration& calibration) override;
    bool getDeviceCalibration(VgCaptureCalibration& calibration) override;
    int imgWidth(int channel) override;
    int imgHeight(int channel) override;
    bool hasChannel(int channel) const override { return channel == Sparse3D || channel == Color; }
    Vek_1_1::String getExtension() const override { return Vek_1_1::String(L"qvr"); }
    bool calibrationRuns() override { return calibrationRunning.load(); }
    int calibrate(CalibrationType type, ConstAttrContainerPtr input, AttrContainerPtr output) override;
    Vek_1_1::String statusDescription() override;
    bool manageCalibration(int command, void* callback) override;
    virtual void setupRecording();

    // Frame grab and image channels.
    bool grabOnly();
    void initFrame();
    [[nodiscard]] bool save();
    bool retrieveRGBIDS(cv::Mat& image);
    bool retrieveGrey(int camera, cv::Mat& image);
    bool waitForVideo(int camera);
    void skipLiveFrames(int count);
    void getGrabData(GrabData& out) const { out = grabData; }
    // Replaces the sleeps of the frame path (tests); a null function restores them.
    void setGrabWaits(GrabWaits waits);

    // Sparse 3-D points (channel 2). findDots reads the dot options of
    // options (their defaults when null); true when both lists have dots.
    static bool findDots(const cv::Mat& ir0, const cv::Mat& ir1, std::vector<cv::Point2f>& dots0,
                         std::vector<cv::Point2f>& dots1, bool splitRingTest, std::vector<cv::Vec6f>* values0,
                         std::vector<cv::Vec6f>* values1, Tamv6m2p4i30t0::AttrContainer* options = nullptr);
    bool retrieveSparse3D(cv::Mat& ir0, cv::Mat& ir1, cv::Mat& colour, cv::Mat& out, std::vector<DotInfo>* dotInfo0,
                          std::vector<DotInfo>* dotInfo1, std::vector<DotInfo>* third);
    bool retrieveSparse3DStereo(cv::Mat& ir0, cv::Mat& ir1, cv::Mat& colour, cv::Mat& out);
    void colorizePoints(cv::Mat& colour, std::vector<cv::Point3f>& points, std::vector<std::int32_t>& flags,
                        cv::Mat& out);
    virtual bool getTriangulatedPointIntensities(std::vector<DotInfo>& out, bool firstCamera) const;
    bool getStatsOfTraingulatedPoints(Tamv6m2p4i30t0::StatisticValSet<double>& bright,
                                      Tamv6m2p4i30t0::StatisticValSet<double>& normal,
                                      Tamv6m2p4i30t0::StatisticValSet<double>& background, bool firstCamera) const;
    bool getTriangulatedPointIntensitiesFromImage(cv::Mat& image, int channel, const cv::Mat& sparse,
                                                  std::vector<std::pair<bool, int>>& out) const;

    // Opening and probing.
    bool initDevice();
    [[nodiscard]] VgIo::IOResult postInit();
    void releaseDevice();
    static bool isSupportedSensor(const wchar_t* devicePath);
    bool isSupportedSensor();
    static bool isExtension(const Vek_1_1::String& ext);
    // The process-wide double-mode power step as at load, so that a test
    // starts from it whatever ran before.
    static void resetDoubleModeState();
    bool isLiveStream() const { return cameras.size() == 3; }
    void useFrame(bool use) { useFrameFlag.store(use); }
    bool useFrameRequested() const { return useFrameFlag.load(); }
    void tryNextFrame(bool next) { tryNextFrameFlag = next; }
    bool updateDeviceStringAndSerial() { return false; }

    // Capture modes and exposure.
    bool setCaptureMode(CaptureMode mode);
    CaptureMode getCaptureMode() const { return grabData.captureMode; }
    bool setIrExposureTime(double irMs, double colorMs) const;
    void setConstantIrExposureTime(double ms);
    void setVariableIrExposureTime();
    bool setIrExposureCorrection(double factor, int base);
    void setRGBGains(int red, int green, int blue);
    void getRGBGains(unsigned char& red, unsigned char& green, unsigned char& blue) const;
    bool setAutoExposureColorAOI(int left, int top, int width, int height);
    bool resetAutoExposureColorAOI();
    ColorAoi colorAutoExposureAoi(bool* pending = nullptr) const;
    int setFlash(ComponentState state);

    // Calibration storage and selection.
    bool checkDeviceCalibration();
    // A replay's calibration names its beams; else the open error says which file lacks them.
    bool replayHasBeamTable();
    int calibrationTime(VgOrvandineMemory& store, int command, std::int64_t time);
    std::int64_t calibrationTime(VgOrvandineMemory& store, int command);
    std::int64_t calibrationTime(int command);
    const VgOrvandineMemory* memory(bool renew);
    [[nodiscard]] VgIo::IOResult readRGBGainsFromMemory();
    [[nodiscard]] VgIo::IOResult writeRGBGainsToMemory(int red, int green, int blue);

    // Projector wavelength set point.
    SetPoint lastWavelengthAndTemperature();
    int lastWavelengthAndTemperature(SetPoint setPoint);
    void adjustProjectorWavelengthToTemperature();
    bool setWavelengthAndTemperatureInfoToDevice();
    // A value counts as zero below 0.000005 in magnitude.
    static bool countsAsZero(float value);

    // Family parameters.
    void initDeviceTypeSpecificParameter(const Vek_1_1::String& serial);
    bool initTrackingParameter(AttrContainerPtr params);
    AttrContainerPtr parameters() const { return deviceParameters; }
    // The recording writer and the infrared exposure control (null when the
    // device has none), as the calibration runs of the layers above use them.
    KyrQvr& recordingWriter() { return writer; }
    AutoIRExposureCtrl* autoIrExposure() const { return autoIrCtrl.get(); }
    // The laser-dot reconstruction's reconstructor (null for another
    // reconstruction), as the in-field calibration uses it.
    Reconstructor_laserdots_3D* laserdotReconstructor();
    // The set-up loops' way back to the device: its own waits and its
    // automatic infrared exposure control (DeviceSetupHooks.h).
    DeviceSetupHooks setupHooks();
    // One 3200 x 2400 colour image of four 1600 x 1200 tiles: a top left, b
    // bottom right, c bottom left, d (when given) top right.
    static void createCollageImage(cv::Mat& out, cv::Mat a, cv::Mat b, cv::Mat c, const cv::Mat* d);
    const std::vector<VgUeyeCamera>& cameraRecords() const { return cameras; }
    Tamv6m2p4i30t0::AttrContainer& options() const { return *m_options; }

protected:
    void updateReconstructor();
    // The steps of calibrate (VgOrvandineCalibrationRuns.cpp): the snapshot
    // commands bound to the device, the progress area's stop control, the
    // run of the type with its running flags, the factory runs' preparation.
    void bindSnapshotCommands();
    void showCalibrationStopControl();
    int runCalibration(CalibrationType type, const VideoPtr& video, ConstAttrContainerPtr input,
                       AttrContainerPtr output);
    void prepareFactoryCameraRun();
    // One step of the automatic infrared exposure control on a measured
    // frame's dots; the controller's exposure time (ms), -1 without one.
    double feedAutoExposure(std::vector<DotInfo> dots0, std::vector<DotInfo> dots1, double meanInfrared);
    // One frame from the three cameras, in steps: the LEDs, the colour
    // camera's exposure area, the automatic infrared exposure's next time,
    // the gains read (the wanted colour gains set again where the camera
    // differs), the trigger and the wait for every capture.
    bool grabFromCamera(bool);
    void switchLeds();
    void applyColourAutoExposureAoi();
    void applyAutoIrExposure();
    // The controller's status into the grab data and its next exposure time;
    // none while the one asked for last has not reached a frame (mode 1).
    std::optional<double> nextAutoIrExposure();
    void applyColourGains();
    bool waitForCaptures();
    bool grabFromFile(bool);
    // The double-mode path of a right infrared image: the detector, its
    // report, and (with "AllowChangeLaserPower") the power the option
    // "CurrentLaserPower" asks for, kept at or below the device's default
    // power and the laser limit.
    [[nodiscard]] VgIo::IOResult updateDoubleModeDetector(cv::Mat& infraredImage);
    struct LaserPowerReading {
        VgIo::IOResult code = VgIo::IOResult::Ok;
        std::uint8_t power = 0;
    };
    // The device's default laser power; the first reading is the power
    // applied last until one is applied.
    LaserPowerReading readDefaultLaserPower();
    VgIo::IOResult reportDoubleMode(bool allowChange) const;
    VgIo::IOResult applyRequestedLaserPower(std::uint8_t defaultPower);
    void processPatternImg(cv::Mat&) {}
    void getRay(cv::Vec2f point, int channel, Eigen::Vector3d& origin, Eigen::Vector3d& direction) const;
    // The once-per-replay test of enough points for the wavelength scale;
    // false when the deep re-triangulation gives nothing.
    bool checkReplayScale(VgOrvandineReconstruction::Laserdots& r, const std::vector<cv::Point2f>& dots0,
                          const std::vector<cv::Point2f>& dots1, std::vector<cv::Point3f>& points,
                          std::vector<std::int32_t>& flags);
    // The unsafe-point tests the options switch on.
    VgOrvandineReconstruction::UnsafeChecks unsafeChecks() const;
    static void fillDotInfo(const VgOrvandineReconstruction::Laserdots& r, const std::vector<cv::Vec6f>& values0,
                            const std::vector<cv::Vec6f>& values1, const std::vector<std::int32_t>& flags,
                            std::vector<DotInfo>& info0, std::vector<DotInfo>& info1);
    void sleepMs(int ms) const;
    // The laser temperature of the frame whose sparse points are computed;
    // the threaded form answers from the frame it handed to its consumer.
    virtual float retrievedFrameLaserTemperature() const { return grabData.laserTemperature; }
    static void createCollageImage3And1(cv::Mat& out, cv::Mat a, cv::Mat b, cv::Mat c, const cv::Mat* d);
    // The live camera of an image channel (10, 20, 21); null otherwise.
    const VgUeyeCamera* cameraOfChannel(int channel) const;
    // A store on cameras 0 and 1; null without the three cameras or when it is
    // not accessible (a damaged one too, unless `damagedToo`: the format).
    // Damage is told to the user once per device object and kind, with the
    // question whether to format the memory (asked twice; Yes twice formats).
    std::unique_ptr<VgOrvandineMemory> openStore(VgOrvandineBaseMemory::Callback callback,
                                                 bool damagedToo = false) const;
    void closeCameras(std::vector<VgUeyeCamera>& list) const;
    VgUeyeOptions cameraOptions() const;
    bool optionBool(const OptionKey<bool>& key) const;
    int optionInt(const OptionKey<int>& key) const;
    double optionDouble(const OptionKey<double>& key) const;

    std::vector<VgUeyeCamera> cameras;
    std::uint32_t buttonCameraHandle = 0;
    std::uint32_t ledCameraHandle = 0;
    bool opened = false;
    Vek_1_1::SmartPtr<AutoIRExposureCtrl> autoIrCtrl;
    AttrContainerPtr deviceParameters;
    VgOrvandinePersistency reader;
    VgOrvandinePersistency writer;
    std::unique_ptr<VgOrvandineReconstruction> reconstructor;
    GrabData grabData;
    Vek_1_1::SmartPtr<VgOrvandineSensors> sensors;
    Vek_1_1::SmartPtr<VgOrvandinePowerAccess> powerAccess; // the sensors as flash and detector reach them
    Vek_1_1::SmartPtr<VgOrvandineFlash> flash;
    std::unique_ptr<VgOrvandineDoubleModeDetector> doubleModeDetector;
    std::atomic<bool> useFrameFlag{false}; // set by the command thread, read and cleared by a calibration run
    bool tryNextFrameFlag = false;
    bool defaultCalibrationAllowed = false;
    float lastTemperature = 0.0f;
    float lastWavelengthScale = 0.0f;
    double minOperationTemp = 0.0;
    double maxOperationTemp = 50.0;
    std::unique_ptr<VgOrvandineMemory> memoryStore;
    mutable std::string reportedMemoryDamage; // the damage of the device memory the user was told of
    std::vector<DotInfo> dotInfo0, dotInfo1;
    bool replayScaleChecked = false; // a replayed frame had enough points for the wavelength scale
    double frameExposureTime = 0.0;  // the controller's exposure recorded for the last retrieved frame
    // Guards the exposure controller's state and frameExposureTime: the grab
    // thread takes the next time while the consumer feeds the controller.
    mutable std::mutex autoIrMutex;
    GrabWaits grabWaits;
    // A frame could not be written to the open recording: every later grab
    // fails with 0x9802 until the device is opened again.
    std::atomic<bool> recordingWriteFailed{false};
    // The laser power the double-mode path applied last on this device; used
    // only by the thread that retrieves infrared images.
    struct DoubleModePower {
        std::uint8_t lastApplied = 0;
        bool known = false; // lastApplied holds the device's default power
    };
    DoubleModePower doubleModePower;

private:
    AttrContainerPtr m_options;
    // Guards the values the grab reads on every frame: gains and colour area.
    mutable std::mutex m_colorMutex;
    bool m_colorAoiPending = false;
    ColorAoi m_colorAoi;
    unsigned char m_rgbGains[3] = {0, 0, 0};
};
