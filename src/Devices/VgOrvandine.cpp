/*
 * Brings up the scanner's three cameras, or a recording in their place, and shuts them down again.
 * A live open runs initDevice to find and order the cameras, postInit to build the sensor, power
 * and flash objects on them, and then the calibration; a replay takes the device's identity from
 * the recording's header and opens no camera. Later code relies on the order right infrared, left
 * infrared, colour in `cameras`, and on a size of three meaning a live device. On release, reset
 * has to run while the cameras are still open, and releaseDevice closes them afterwards.
 */
#include "src/Devices/VgOrvandine.h"

#include "src/Base/OptionAccess.h"
#include "src/Base/VgCalibrationFileBase.h"
#include "src/Devices/VgOrvandinePowerAccess.h"
#include "src/Devices/VgUserMessage.h"
#include "src/Reconstruction/VgOrvandineLaserdotReconstruction.h"
#include "KyrDevice/VgCaptureMgr.h"
#include "src/Base/VgLogging.h"
#include "uEye/UeyeSdk.h"

#include <string>
#include <utility>

using Tamv6m2p4i30t0::AttrContainer;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

SmartPtr<AttrContainer> newContainer()
{
    SmartPtr<AttrContainer> c(new AttrContainer());
    c->init();
    return c;
}

} // namespace

VgOrvandine::VgOrvandine(AttrContainerPtr options, std::unique_ptr<VgOrvandineReconstruction> reconstruction)
    : reader(options), writer(options),
      reconstructor(std::move(reconstruction)), m_options(options ? options : newContainer())
{
    // Built here and not in the initialiser list, because m_options is declared after
    // reconstructor and so is initialised later.
    if (!reconstructor)
        reconstructor = std::make_unique<VgOrvandineLaserdotReconstruction>(m_options.get());
    deviceParameters = newContainer();
    // Without developer options the limits keep their defaults from the class, 0 and 50.
    if (optionBool(L"ShowDeveloperOptions")) {
        maxOperationTemp = optionDouble(L"OrvandineMaxOperationTemp");
        minOperationTemp = optionDouble(L"OrvandineMinOperationTemp");
    }
    setText(deviceIdentText, L"Orvandine");
}

VgOrvandine::~VgOrvandine()
{
    release();
}

bool VgOrvandine::optionBool(const OptionKey<bool>& key) const
{
    return getOptionValue<bool>(*m_options, key);
}

int VgOrvandine::optionInt(const OptionKey<int>& key) const
{
    return getOptionValue<int>(*m_options, key);
}

double VgOrvandine::optionDouble(const OptionKey<double>& key) const
{
    return getOptionValue<double>(*m_options, key);
}

// Read afresh at each initDevice, so a changed option reaches the cameras the next time they are
// opened.
VgUeyeOptions VgOrvandine::cameraOptions() const
{
    VgUeyeOptions o;
    o.pixelClockIR20 = optionInt(L"PixelClockIR20");
    o.pixelClockIR30 = optionInt(L"PixelClockIR30");
    o.fpsIR = optionDouble(L"OrvandineFPSIR");
    o.irLogMode = optionInt(L"IRLogMode");
    o.irLogModeValue = optionInt(L"IRLogModeValue");
    o.irLogModeGain = optionInt(L"IRLogModeGain");
    o.pixelClockColor20 = optionInt(L"PixelClockColor20");
    o.pixelClockColor30 = optionInt(L"PixelClockColor30");
    o.fpsRGB = optionDouble(L"OrvandineFPSRGB");
    o.redGain = optionInt(L"RedGain");
    o.greenGain = optionInt(L"GreenGain");
    o.blueGain = optionInt(L"BlueGain");
    o.rgbGamma = optionInt(L"RGBGamma");
    return o;
}

// ---- recognising and probing ------------------------------------------------

bool VgOrvandine::isSupportedSensor(const wchar_t* devicePath)
{
    // The text holds kVendorId and kProductId in hexadecimal. The search is case-sensitive, and a
    // null or empty path gives false.
    return devicePath && *devicePath && std::wstring_view(devicePath).find(L"USB#VID_1409&PID_1245") != std::wstring_view::npos;
}

// Each camera is a USB connection of its own, so one complete scanner shows exactly three. A
// single connection with the booting id makes the answer false.
bool VgOrvandine::isSupportedSensor()
{
    if (!VgCaptureMgr::searchConnections(kVendorId, kProductIdBooting).empty())
        return false;
    return VgCaptureMgr::searchConnections(kVendorId, kProductId).size() == 3;
}

// Expects the extension without its dot: "QVR" matches, ".qvr" does not.
bool VgOrvandine::isExtension(const String& ext)
{
    const String lower = ext.toLower();
    return lower == L"qvr" || lower == L"qvc";
}

// Starts the hardware, tests it and closes it again, so the cameras are closed afterwards even if
// this object had them open. The state climbs with what works: 0 when the cameras cannot be
// initialised, 1 when they can but no calibration is found, 2 with a default calibration, 3 with
// one that checkDeviceCalibration accepts.
VgCaptureDevice::DeviceDescription VgOrvandine::deviceState()
{
    DeviceDescription d;
    if (!isSupportedSensor()) {
        d.type = 300;
        d.state = 0;
        return d;
    }
    d.state = 0;
    if (initDevice()) {
        d.state = 1;
        if (postInit() != VgIo::IOResult::Ok) {
            KYR_LOG(1, L"Laser power value read/write problem!");
        } else if (checkDeviceCalibration()) {
            d.state = 3;
        } else if (getDefaultCalibration(deviceCalibration)) {
            d.state = 2;
        } else {
            KYR_LOG(5, L"No calibration on device found.");
        }
    }
    // Cameras opened by a failing initialisation are closed here as well.
    releaseDevice();
    d.type = 300;
    // The text starts with the colour camera's model: model "1" with serial 42 gives "1000042" and
    // so the range 0.3 to 3.0. Other first characters leave the ranges as they were constructed.
    switch (deviceSerialText[0]) {
    case '0': d.rangeMin = 0.5; d.rangeMax = 20.0; d.rangeDefault = 3.0; break;
    case '1': d.rangeMin = 0.3; d.rangeMax = 3.0; d.rangeDefault = 0.8; break;
    default: break;
    }
    return d;
}

// ---- hardware start-up ------------------------------------------------------

bool VgOrvandine::initDevice()
{
    uEye::Sdk& sdk = uEye::sdk();
    int major = 0, minor = 0;
    sdk.getLibraryVersion(major, minor);
    // 4.49 is refused, while 4.50 and 5.0 pass.
    if (major < 4 || (major == 4 && minor < 50)) {
        KYR_LOG(1, L"Wrong IDS driver API. Found version %d.%d.%d. Need 4.50.x at least.", major, minor, 0);
        return false;
    }
    if (!VgCaptureMgr::searchConnections(kVendorId, kProductIdBooting).empty()) {
        KYR_LOG(1000, L"Orvandine still booting");
        return false;
    }
    const std::vector<VgCaptureMgr::Connection> found = VgCaptureMgr::searchConnections(kVendorId, kProductId);
    if (found.size() != 3) {
        KYR_LOG(1000, L"No Orvandine cameras found");
        return false;
    }
    int n = 0;
    if (const int rc = sdk.getNumberOfCameras(n); rc != uEye::kSuccess) {
        KYR_LOG(1000, L" IS_ call failed (%d)", rc);
        return false;
    }
    // The count covers every camera the driver sees, so more than three is fine; the loop below
    // sorts out those of the scanner.
    if (n < 3) {
        KYR_LOG(1000, L"Cannot connect to all cameras... (%d of 3)", n);
        return false;
    }

    // Closes what an earlier call left open, so that a repeated start does not add to the old
    // list.
    closeCameras(cameras);
    std::vector<VgUeyeCamera> strangers; // cameras that belong to no scanner
    const VgUeyeOptions options = cameraOptions();
    std::int32_t serial = 0;
    for (int i = 0; i < n; ++i) {
        VgUeyeCamera cam;
        VgUeye::initCamera(cam, found.front().usbGeneration, options);
        if (cam.handle == 0)
            continue;
        if (cam.serial == 0) {
            strangers.push_back(cam);
            continue;
        }
        // The first camera with a serial number decides which scanner is meant; the others have to
        // carry the same number.
        if (serial == 0)
            serial = cam.serial;
        if (cam.serial != serial) {
            KYR_LOG(1000, L" Currently we do not support multiple Orvandine devices");
            // Nothing opened here stays open on a failure.
            strangers.push_back(cam);
            closeCameras(strangers);
            closeCameras(cameras);
            return false;
        }
        cameras.push_back(cam);
    }
    closeCameras(strangers);
    if (cameras.size() != 3) {
        KYR_LOG(1000, L"Cannot connect all Orvandine camera components");
        closeCameras(cameras);
        return false;
    }

    // Puts the cameras into the fixed order R, L, C. For L, C, R the loop swaps the last two to L,
    // R, C, and the test after it swaps the first two to R, L, C. Once the colour camera is last,
    // its swap with itself changes nothing.
    for (std::size_t i = 0; i < 3; ++i)
        if (cameras[i].positionLetter == 'C')
            std::swap(cameras[i], cameras[2]);
    if (cameras[0].positionLetter != 'R')
        std::swap(cameras[0], cameras[1]);

    const VgUeyeCamera& colour = cameras[2];
    setText(deviceSerialText, L"%hs%06d", colour.model, colour.serial);
    setText(deviceTypeText, L"ORVANDINE");
    setText(deviceIdentText, L"ORVANDINE_%hs%06d", colour.model, colour.serial);
    KYR_LOG(1000, L" device ident is '%hs' ", deviceIdentText);
    return true;
}

VgIo::IOResult VgOrvandine::postInit()
{
    // Without a full set of cameras nothing is built, and the result is still Ok.
    if (cameras.size() != 3)
        return VgIo::IOResult::Ok;
    KYR_LOG(1000, L" init Orvandine sensors...");
    // The detector holds a plain pointer to powerAccess, so it has to go before that object is
    // replaced below.
    doubleModeDetector.reset();
    sensors = SmartPtr<VgOrvandineSensors>(new VgOrvandineSensors(cameras[2], cameras[0], cameras[1]));
    powerAccess = SmartPtr<VgOrvandinePowerAccess>(new VgOrvandineSensorPowerAccess(sensors));
    flash = SmartPtr<VgOrvandineFlash>(new VgOrvandineFlash(powerAccess));
    flash->setMode(VgOrvandineFlash::Automatic);
    // Gains that cannot be read leave the defaults set (and logged).
    (void)readRGBGainsFromMemory();
    if (optionBool(L"DoubleModeDetection")) {
        // The detector is optional: if its constructor cannot read the power sensor, the pointer
        // stays null and the scanner starts without it.
        try {
            doubleModeDetector = std::make_unique<VgOrvandineDoubleModeDetector>(powerAccess.get(), 30, 8);
        } catch (const DoubleModeSensorError& e) {
            KYR_LOG(3, L"Double-mode detection off: laser power sensor not readable (0x%X).", e.code());
        }
    }
    return VgIo::IOResult::Ok;
}

// Frees the image memory before the camera is exited, since freeing needs a valid handle. Entries
// with handle 0 were never opened or are already closed and are skipped; the list ends up empty.
void VgOrvandine::closeCameras(std::vector<VgUeyeCamera>& list) const
{
    uEye::Sdk& sdk = uEye::sdk();
    for (VgUeyeCamera& cam : list) {
        if (cam.handle == 0)
            continue;
        if (cam.imageMemory)
            sdk.freeImageMem(cam.handle, cam.imageMemory, cam.imageMemoryId);
        sdk.exitCamera(cam.handle);
        cam.handle = 0;
    }
    list.clear();
}

void VgOrvandine::releaseDevice()
{
    // The LED can be switched off only through an open camera, so this comes before closeCameras.
    // The handle is still 0 when the start-up failed before the LED was set up, and then nothing
    // is sent.
    if (ledCameraHandle != 0) {
        for (VgUeyeCamera& cam : cameras)
            if (cam.handle == ledCameraHandle)
                VgUeye::setLEDCam(cam, 0);
    }
    closeCameras(cameras);
    ledCameraHandle = 0;
    buttonCameraHandle = 0;
}

// ---- opening and closing ----------------------------------------------------

bool VgOrvandine::open(int id, const String& output, AttrContainerPtr params)
{
    KYR_LOG(1000, L"Try to open Orvandine device...with recording file %s", output.c_str());
    init(String(L""), output);
    // A device that is already open keeps its cameras and sensors; only the set-up below is run
    // again. On a first open, each failing step in this block closes the cameras before returning.
    if (!opened) {
        if (!initDevice()) {
            releaseDevice();
            return false;
        }
        if (postInit() != VgIo::IOResult::Ok) {
            releaseDevice();
            return false;
        }
        // The last two digits of the id decide: 1, 101 and 301 allow the default calibration, 300
        // does not.
        defaultCalibrationAllowed = id % 100 == 1;
        if (!initCalibration(kLoadFromDevice | kInstall)) {
            releaseDevice();
            return false;
        }
        // The button is read through the left infrared camera and the LEDs are driven through the
        // right one. The handles are kept so that releaseDevice can find the LED camera again.
        buttonCameraHandle = cameras[1].handle;
        ledCameraHandle = cameras[0].handle;
        VgUeye::setButtonCamera(cameras[1]);
        VgUeye::initLEDCam(cameras[0]);
    }
    initTrackingParameter(params);
    autoIrCtrl = nullptr;
    // The exposure control is created only when the infrared projector is on too; otherwise
    // autoIrCtrl stays null, which users of the pointer have to expect.
    if (optionBool(L"UseAutoIRExposure") && optionBool(L"IRProjector"))
        autoIrCtrl = SmartPtr<AutoIRExposureCtrl>(new AutoIRExposureCtrl({5.0}));
    // The button poller belongs to the threaded device and is started there.
    setOptionValue<int>(*m_options, L"LEDState", 100);
    const int ledState = optionInt(L"LEDState");
    if (isLiveStream())
        VgUeye::setLEDCam(cameras[0], ledState);
    dotInfo0.clear();
    dotInfo1.clear();
    if (!reconstructor->preparation())
        return false;
    reconstructor->setAutoCompensation(optionInt(L"ProjectorAutoCompensationLive"));
    reconstructor->setProjectorAutoCompensationLimit(0.01);
    setCaptureMode(VgOrvandineCaptureSettings::Standard);
    replayScaleChecked = false;
    opened = true;
    currentFrame = 0;
    skipLiveFrames(3);
    setupRecording();
    // Installs without loading again. For a device that was already open this is the only
    // calibration step, as the block above was skipped.
    initCalibration(kInstall);
    return true;
}

bool VgOrvandine::open(const String& input, const String& output, AttrContainerPtr params)
{
    // In save mode 1 the caller's output path is used; with any other value the path comes from
    // the option and the caller's is ignored.
    const String outputPath = optionInt(L"OrvandineSaveMode") == 1
                                  ? output
                                  : getOptionValue<String>(*m_options, L"OrvandineSave");
    init(input, outputPath);
    replayScaleChecked = false;
    if (!reader.open(input.stringAnsi())) {
        KYR_LOG(1, L"Cannot open the recording '%s': %hs", input.c_str(), reader.lastError().c_str());
        setOpenError("the recording " + input.stringAnsi() + " cannot be read: " + reader.lastError());
        return false;
    }
    // The header's device type and serial name the calibration file: plain
    // names only, never a path of their own.
    const String ident(reader.deviceType() + "_" + reader.serialNumber());
    if (!VgCalibrationFileBase::isValidDeviceIdent(ident)) {
        KYR_LOG(1, L"Recording '%s': device ident '%s' refused", input.c_str(), ident.c_str());
        setOpenError("the recording " + input.stringAnsi() +
                     " names its device with other than letters, digits, '_' and '-' (device type \"" +
                     reader.deviceType() + "\", serial \"" + reader.serialNumber() + "\")");
        reader.close(true);
        return false;
    }
    if (reader.tail().damaged)
        VgUserMessage::inform(String::format(
            L"The recording %s is cut at byte %llu (%hs): only its %u whole frames are played.", input.c_str(),
            static_cast<unsigned long long>(reader.tail().offset), reader.tail().reason.c_str(), reader.frameCount()));
    // Has to precede initCalibration, because the calibration file is found by the device's
    // identity.
    setText(deviceIdentText, L"%hs_%hs", reader.deviceType().c_str(), reader.serialNumber().c_str());
    setText(deviceTypeText, L"ORVANDINE");
    setText(deviceSerialText, L"%hs", reader.serialNumber().c_str());
    initTrackingParameter(params);
    // The flags are combined bit by bit; the quality check with projector calibration additionally
    // demands a projector part in the calibration.
    const int code = optionBool(L"FQCWithProjectorCalibration")
                         ? kLoadFromFile | kInstall | kRequireProjector
                         : kLoadFromFile | kInstall;
    if (!initCalibration(code) || !replayHasBeamTable())
        return false;
    KYR_LOG(1000, L"Open Orvandine recording video '%s'", input.c_str());
    setupRecording();
    dotInfo0.clear();
    dotInfo1.clear();
    reconstructor->setAutoCompensation(optionInt(L"ProjectorAutoCompensationFile"));
    // A tenth of the limit that a live device gets (0.01).
    reconstructor->setProjectorAutoCompensationLimit(0.001);
    if (!reconstructor->preparation())
        return false;
    opened = true;
    frameCount = reader.frameCount();
    currentFrame = 0;
    return true;
}

bool VgOrvandine::replayHasBeamTable()
{
    // Without beams the reconstruction finds no dot of the pattern: every
    // frame would be played back with no points and nothing said.
    if (deviceCalibration.getCustomMatrix(String(L"laser_beams")).rows >= 1)
        return true;
    const String file = getCaptureDeviceFile();
    KYR_LOG(1, L"Calibration '%s' has no beam table \"laser_beams\"", file.c_str());
    setOpenError("the calibration file " + file.stringAnsi() +
                 " has no beam table: its \"custom\" section holds no \"laser_beams\" with a row");
    // Closes the recording again, so that the refused open does not keep the file in use.
    reader.close(true);
    return false;
}

void VgOrvandine::release()
{
    // Must come before releaseDevice: reset writes the wavelength set point to the device, which
    // needs all three cameras open.
    reset();
    releaseDevice();
    opened = false;
    memoryStore.reset();
}

void VgOrvandine::reset()
{
    // Skipped for a replay, which has no cameras, and while a calibration runs. The running flag
    // is therefore cleared only further down; clearing it first would let this write happen during
    // a calibration.
    if (cameras.size() == 3 && !calibrationRuns() && !setWavelengthAndTemperatureInfoToDevice())
        KYR_LOG(1000, L"Error setting wavelength and temperature info to device.");
    writer.close(writer.isOpen());
    reader.close(reader.isOpen());
    useFrameFlag = false;
    tryNextFrameFlag = false;
    calibrationRunning.store(false);
    autoIrCtrl = nullptr;
    VgCaptureDevice::reset();
}

// ---- frame path (grab, retrieve, seek) --------------------------------------

const VgUeyeCamera* VgOrvandine::cameraOfChannel(int channel) const
{
    if (cameras.size() != 3)
        return nullptr;
    // The indices follow the order set up by initDevice. During a replay the size test above has
    // already returned null, so callers have to check the pointer.
    switch (channel) {
    case Color: return &cameras[2];
    case IrRight: return &cameras[0];
    case IrLeft: return &cameras[1];
    default: return nullptr;
    }
}

int VgOrvandine::command(Component component, ComponentState state)
{
    // Flash is the one component handled here; any other gives -1.
    return component == Flash ? setFlash(state) : -1;
}
