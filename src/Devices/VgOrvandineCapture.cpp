// Capture modes and exposure of the scanner device.
#include "src/Devices/VgOrvandine.h"

#include "src/Base/OptionAccess.h"
#include "src/Base/VgLogging.h"
#include "uEye/UeyeSdk.h"
#include "VekBase/StringVal.h"

#include <cmath>

using Vek_1_1::String;

namespace {

// Automatic-control parameter codes.
enum AutoParameter : int {
    // In this source the 0x88xx codes are switches given 0 or 1, while the 0x80xx codes carry
    // limits, references and tuning values.
    kBrightnessReference = 0x8000,
    kAutoGainMax = 0x8002,
    kAutoShutterMax = 0x8004,
    kAutoSpeed = 0x8006,
    kAutoHysteresis = 0x8012,
    kAutoSkipFrames = 0x8018,
    kAutoBrightnessAoiFlag = 0x801E,
    kAutoGain = 0x8800,
    kAutoShutter = 0x8802,
    kAutoWhiteBalance = 0x8804,
    kAutoSensorGain = 0x8808,
};

// The SDK takes the value by address, so the by-value parameter serves as its storage. The return
// code is not passed on: a parameter the camera refuses does not end setCaptureMode, unlike a
// failed trigger delay.
void setAuto(uEye::Handle handle, int parameter, double value)
{
    uEye::sdk().setAutoParameter(handle, parameter, &value, nullptr);
}

// Half the difference of the two exposures (ms), 0 when not positive.
double centredDelayMs(double colorMs, double irMs)
{
    // Starting the shorter IR exposure this much later puts it in the middle of the colour
    // exposure: colour 10 ms and IR 2 ms give 4 ms. The magnitudes are used because a negative IR
    // time in the settings marks automatic exposure, with its size as the upper limit.
    const double delay = (std::fabs(colorMs) - std::fabs(irMs)) * 0.5;
    return delay > 0.0 ? delay : 0.0;
}

} // namespace

// Applies one row of the capture settings to projector, LED and cameras. The mode is recorded in
// grabData even when there are not three cameras, in which case no hardware is touched. False
// means that a trigger delay was refused; whatever was set before that stays set.
bool VgOrvandine::setCaptureMode(CaptureMode mode)
{
    KYR_LOG(1000, L"Capture mode = %d", static_cast<int>(mode));
    grabData.captureMode = mode;
    if (cameras.size() != 3)
        return true;

    // The table is built afresh from the options on each call, so a changed option takes effect at
    // the next mode change.
    const VgOrvandineCaptureSettings::Settings row = VgOrvandineCaptureSettings(*m_options).getSettings(mode);
    row.projectorOn ? VgUeye::startProjector() : VgUeye::stopProjector();
    VgUeye::switchLED(row.ledOn);
    // Colour time 0 keeps setIrExposureTime away from the trigger delay, which the loop below sets
    // from the row. A negative time is skipped here and handled through the auto shutter instead.
    if (row.irExposureTime > 0.0)
        setIrExposureTime(row.irExposureTime, 0.0);

    uEye::Sdk& sdk = uEye::sdk();
    for (const VgUeyeCamera& cam : cameras) {
        const uEye::Handle h = cam.handle;
        if (VgUeye::isIrCamera(cam)) {
            const double delayMs = centredDelayMs(row.rgbExposureTime, row.irExposureTime);
            // Without triggerDelayOn a 0 is written, which clears a delay left by an earlier mode;
            // with it, 4 ms becomes 4000 microseconds.
            const int delayUs = row.triggerDelayOn ? static_cast<int>(delayMs * 1000.0) : 0;
            if (const int rc = sdk.setTriggerDelay(h, delayUs); rc != uEye::kSuccess) {
                KYR_LOG(1000, L" IS_ call failed (%d)", rc);
                return false;
            }
            KYR_LOG(1000, L"set trigger delay %d usec ", delayUs);
            sdk.setHardwareGain(h, 0, 0, 0, 0);
            sdk.setGainOption(h, 0);
            // The automatic gains are off whether or not the exposure is automatic, so only the
            // shutter may regulate the IR image.
            setAuto(h, kAutoGain, 0.0);
            setAuto(h, kAutoSensorGain, 0.0);
            setAuto(h, kAutoGainMax, 0.0);
            if (row.irExposureTime < 0.0) {
                setAuto(h, kAutoShutterMax, std::fabs(row.irExposureTime));
                setAuto(h, kBrightnessReference, optionDouble(L"IrAutoExposureReferenceVal"));
                setAuto(h, kAutoShutter, 1.0);
            }
        } else if (VgUeye::isColorCamera(cam)) {
            std::int32_t gamma = optionInt(L"RGBGamma");
            sdk.gamma(h, uEye::kGammaSet, &gamma, sizeof gamma);
            setAuto(h, kAutoWhiteBalance, 0.0);
            sdk.setGainOption(h, 0);
            // With automatic exposure off, the colour camera's shutter and gain controls keep
            // whatever state they had.
            if (!optionBool(L"RgbAutoExposure"))
                continue;
            // Shutter and gain control are switched off while their limits and tuning change, and
            // switched on again at the end once the values are in place.
            setAuto(h, kAutoShutter, 0.0);
            setAuto(h, kAutoGain, 0.0);
            setAuto(h, kAutoShutterMax, row.rgbExposureTime);
            if (optionBool(L"ColorCamUseAlternativeShutterTiming")) {
                std::int32_t value = 0x80;
                sdk.deviceFeature(h, 6, &value, sizeof value);
            }
            setAuto(h, kAutoBrightnessAoiFlag, 0.0);
            setAuto(h, kBrightnessReference, optionDouble(L"RgbAutoExposureReferenceVal"));
            setAuto(h, kAutoSpeed, 100.0);
            setAuto(h, kAutoSkipFrames, 2.0);
            setAuto(h, kAutoHysteresis, 1.0);
            setAuto(h, kAutoGain, 0.0);
            setAuto(h, kAutoSensorGain, 0.0);
            setAuto(h, kAutoGainMax, row.rgbMaxGain);
            setAuto(h, kAutoGain, 1.0);
            setAuto(h, kAutoSensorGain, 1.0);
            setAuto(h, kAutoShutter, 1.0);
        }
    }
    return true;
}

// Sets the exposure of the IR cameras and the laser pulse that goes with it. A colour time of 0
// means that the trigger delay is left alone.
bool VgOrvandine::setIrExposureTime(double irMs, double colorMs) const
{
    if (cameras.size() != 3)
        return true;
    double delayMs = 0.0;
    if (colorMs > 0.0) {
        delayMs = centredDelayMs(colorMs, irMs);
        KYR_LOG(1000, L"set trigger delay %f usec  (ir: %f ms   color %f ms", delayMs * 1000.0, irMs, colorMs);
    }
    const int delayUs = static_cast<int>(delayMs * 1000.0);

    uEye::Sdk& sdk = uEye::sdk();
    for (const VgUeyeCamera& cam : cameras) {
        if (!VgUeye::isIrCamera(cam))
            continue;
        // A delay of 0 is not written, so a delay set earlier by setCaptureMode stays in force
        // when only the exposure changes.
        if (delayMs > 0.0)
            if (const int rc = sdk.setTriggerDelay(cam.handle, delayUs); rc != uEye::kSuccess) {
                KYR_LOG(1000, L" IS_ call failed (%d)", rc);
                return false;
            }
        double current = 0.0;
        if (const int rc = sdk.exposure(cam.handle, uEye::kExposureGet, &current, sizeof current); rc != uEye::kSuccess) {
            KYR_LOG(1000, L" IS_ call failed (%d)", rc);
            return false;
        }
        // Skips the write when the camera is already within 0.01 ms of the target: 2.005 ms is
        // left as it is for a wanted 2 ms.
        if (std::fabs(current - irMs) > 0.01) {
            double wanted = irMs;
            if (const int rc = sdk.exposure(cam.handle, uEye::kExposureSet, &wanted, sizeof wanted);
                rc != uEye::kSuccess) {
                KYR_LOG(1000, L" IS_ call failed (%d)", rc);
                return false;
            }
        }
    }
    // Reached only when no camera call failed; after an error the laser keeps its previous
    // duration.
    VgUeye::setLaserDuration(irMs);
    return true;
}

void VgOrvandine::setConstantIrExposureTime(double ms)
{
    // The controller is told first, so that it holds the same constant time as the cameras. The
    // lock covers the controller alone and is released before the camera calls.
    if (autoIrCtrl) {
        std::lock_guard lock(autoIrMutex);
        autoIrCtrl->setConstantExposureTime(ms);
    }
    setIrExposureTime(ms, 0.0);
}

void VgOrvandine::setVariableIrExposureTime()
{
    if (!autoIrCtrl) {
        KYR_LOG(1, L"Trying to set to variable exposure time although autoIrCtrl object does not exist.");
        return;
    }
    std::lock_guard lock(autoIrMutex);
    autoIrCtrl->restartSearch();
}

// Scales either the exposure time in grabData (base 0) or the one configured for the current mode
// (base 1), and makes the result the constant exposure.
bool VgOrvandine::setIrExposureCorrection(double factor, int base)
{
    const VgOrvandineCaptureSettings::Settings row =
        VgOrvandineCaptureSettings(*m_options).getSettings(grabData.captureMode);
    double t = 0.0;
    if (base == 0)
        t = factor * grabData.irExposureTime[0];
    else if (base == 1)
        t = factor * row.irExposureTime;
    // The cap is applied before the value reaches the controller, the cameras or the laser, so a
    // factor that is too large cannot lengthen the pulse beyond the strict maximum.
    t = std::min(t, VgOrvandineCaptureSettings::getStrictIrLaserPulseMax());
    if (autoIrCtrl) {
        std::lock_guard lock(autoIrMutex);
        autoIrCtrl->setConstantExposureTime(t);
    }
    setIrExposureTime(t, 0.0);
    return true;
}

void VgOrvandine::setRGBGains(int red, int green, int blue)
{
    // The cast turns a negative value into a huge one, so a single comparison covers both ends of
    // 0..100. One bad value rejects all three gains.
    if (static_cast<unsigned>(red) > 100 || static_cast<unsigned>(green) > 100 || static_cast<unsigned>(blue) > 100)
        return;
    {
        // Guards the three bytes as a unit, so getRGBGains does not see a mixture of old and new
        // gains; the options are written after the lock is released.
        std::lock_guard lock(m_colorMutex);
        m_rgbGains[0] = static_cast<unsigned char>(red);
        m_rgbGains[1] = static_cast<unsigned char>(green);
        m_rgbGains[2] = static_cast<unsigned char>(blue);
    }
    setOptionValue<int>(*m_options, L"RedGain", red);
    setOptionValue<int>(*m_options, L"GreenGain", green);
    setOptionValue<int>(*m_options, L"BlueGain", blue);
}

void VgOrvandine::getRGBGains(unsigned char& red, unsigned char& green, unsigned char& blue) const
{
    std::lock_guard lock(m_colorMutex);
    red = m_rgbGains[0];
    green = m_rgbGains[1];
    blue = m_rgbGains[2];
}

// Stores the region for the colour camera's automatic exposure and marks it as pending; no camera
// is called here.
bool VgOrvandine::setAutoExposureColorAOI(int left, int top, int width, int height)
{
    if (left <= 0 || top <= 0)
        return false;
    const int w = std::max(width, 5);
    const int h = std::max(height, 5);
    // Checked with the enlarged size: in an image 1280 wide, left 1270 with width 2 becomes 5 wide
    // and passes at 1275, while left 1275 reaches 1280 and is refused.
    if (left + w >= imgWidth(Color) || top + h >= imgHeight(Color))
        return false;
    std::lock_guard lock(m_colorMutex);
    m_colorAoiPending = true;
    m_colorAoi = {left, top, w, h};
    return true;
}

bool VgOrvandine::resetAutoExposureColorAOI()
{
    const ColorAoi whole{1, 1, imgWidth(Color) - 1, imgHeight(Color) - 1};
    std::lock_guard lock(m_colorMutex);
    m_colorAoi = whole;
    return true;
}

// Returns region and flag from under one lock, so that they belong together; reading does not
// clear the flag.
VgOrvandine::ColorAoi VgOrvandine::colorAutoExposureAoi(bool* pending) const
{
    std::lock_guard lock(m_colorMutex);
    if (pending)
        *pending = m_colorAoiPending;
    return m_colorAoi;
}

// Query returns the current mode, the other known states return 0, and -1 stands for no flash
// object or an unknown state.
int VgOrvandine::setFlash(ComponentState state)
{
    if (!flash)
        return -1;
    switch (state) {
    case Query: return flash->mode();
    case On: flash->setMode(VgOrvandineFlash::On); break;
    case Off: flash->setMode(VgOrvandineFlash::Off); break;
    case Automatic: flash->setMode(VgOrvandineFlash::Automatic); break;
    default: return -1;
    }
    VgUeye::switchLED(true);
    return 0;
}

String VgOrvandine::statusDescription()
{
    // Both halves of the text are built from this one copy, so later changes to grabData do not
    // reach it. An unknown mode is logged and leaves just the exposure and grey value.
    const GrabData data = grabData;
    String text(L"");
    switch (data.autoIrMode) {
    case PointBrightnessOptimized:
        text = String(L"Optimized: ") + Vek_1_1::toText(data.autoIrFirstExposureTime) +
               String(data.autoIrRatioOk ? L" dark" : L" bright");
        break;
    case FixedHdr: text = String(L"HDR"); break;
    case Constant: text = String(L"Constant: ") + Vek_1_1::toText(data.autoIrFirstExposureTime); break;
    case Search: text = String(L"Searching"); break;
    default: KYR_LOG(1000, L"Unknown state in grabdata auto ir"); break;
    }
    return text + String(L" Current exp time: ") + Vek_1_1::toText(data.irExposureTime[0]) + String(L" MeanIr: ") +
           Vek_1_1::toText(data.autoIrMeanGrey);
}
