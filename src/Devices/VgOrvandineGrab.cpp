// The scanner's frame path: one frame captured from the three cameras or read
// from a recording, its grab data, the image channels, and the frame written
// to the recording that is open for output.
#include "src/Devices/VgOrvandine.h"

#include "src/Base/OptionAccess.h"
#include "src/Base/PluginError.h"
#include "src/Base/VgLogging.h"
#include "src/Devices/VgUserMessage.h"
#include "TamBase/Time.h"
#include "uEye/UeyeSdk.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <cstring>
#include <limits>

using Vek_1_1::String;

namespace {

// With a 10 ms sleep between polls this allows about 10 seconds.
constexpr int kFinishRounds = 1000; // polls of 10 ms before a capture counts as failed
constexpr int kGainQueryMaxAuto = 0x8003;

// A camera that did not finish its capture: no data from the device.
constexpr int kCameraTimedOut = resultNumber(VgIo::IOResult::NoData);

// The recording takes these gains as bytes; clamping keeps a negative or oversized value from
// wrapping into a plausible one.
std::uint8_t asByte(int value)
{
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

cv::Size imageSize(const VgUeyeCamera& cam)
{
    return {static_cast<int>(cam.sensorInfo.maxWidth), static_cast<int>(cam.sensorInfo.maxHeight)};
}

// The camera's last image where the SDK keeps it; empty (logged) when the
// SDK does not give its memory.
cv::Mat cameraImage(const VgUeyeCamera& cam)
{
    void* memory = nullptr;
    if (const int rc = uEye::sdk().getImageMem(cam.handle, &memory); rc != 0 || !memory) {
        KYR_LOG(1000, L" IS_ call failed (%d)", rc);
        return {};
    }
    // Only a header over the SDK's memory: nothing is copied and the result does not own its
    // pixels, so callers copy or flip it into an image of their own.
    return cv::Mat(imageSize(cam), CV_8UC1, memory);
}

// Mean of the first byte of every four-byte pixel of every fourth row of a
// raw image: one sixteenth of its pixels.
double flashSample(const cv::Mat& raw)
{
    double sum = 0.0;
    const int rows = raw.rows / 4, pixels = raw.cols / 4;
    for (int r = 0; r < rows; ++r) {
        const std::uint8_t* row = raw.ptr<std::uint8_t>(4 * r);
        for (int p = 0; p < pixels; ++p)
            sum += row[4 * p];
    }
    const double n = static_cast<double>(rows) * pixels;
    // An image with fewer than four rows or columns has no samples and gives 0 instead of a
    // division by zero.
    return n > 0 ? sum / n : 0.0;
}

// The temperatures and the motion of the frame just captured into `data`:
// the sensors' readings (the largest float for a failed one), -1 without a
// sensor set; the first failed temperature reading's code.
VgIo::IOResult readFrameSensors(VgOrvandineSensors* sensors, VgOrvandine::GrabData& data)
{
    if (!sensors) {
        data.laserTemperature = data.hubTemperature = -1.0f;
        return VgIo::IOResult::Ok;
    }
    // Preset so that a reading which fails, or is never tried because the one before it failed,
    // shows as the largest float and not as the previous frame's temperature.
    data.laserTemperature = data.hubTemperature = std::numeric_limits<float>::max();
    VgIo::IOResult rc = sensors->getLaserTemperature(data.laserTemperature);
    if (rc == VgIo::IOResult::Ok)
        rc = sensors->getHubTemperature(data.hubTemperature);
    if (rc == VgIo::IOResult::Ok)
        (void)sensors->getImuData(data.motion); // always succeeds: the motion sensor is read without a check
    return rc;
}

// 0 inside the operating window [low, high], else the code of the side left.
int operatingTemperatureCode(float t, double low, double high)
{
    // Both limits are narrowed to float so that a reading equal to a limit compares as equal and
    // lies inside the window. A NaN reading fails all the comparisons and is reported as too high.
    if (static_cast<float>(low) <= t && t <= static_cast<float>(high))
        return 0;
    return errorCode(t < static_cast<float>(low) ? PluginError::TemperatureTooLow : PluginError::TemperatureTooHigh);
}

// The gains the cameras report into `data`: the colour camera's master, red,
// green, blue and largest automatic gain, the left infrared camera's master.
void readGains(uEye::Sdk& sdk, uEye::Handle colour, uEye::Handle infrared, VgOrvandine::GrabData& data)
{
    // The ignore value is passed for every colour gain, so these calls only query; the gain asked
    // for comes back as the return value.
    const int ig = uEye::kGainIgnore;
    data.colorGainMaster = sdk.setHardwareGain(colour, uEye::kGainGetMaster, ig, ig, ig);
    data.colorGainRed = sdk.setHardwareGain(colour, uEye::kGainGetRed, ig, ig, ig);
    data.colorGainGreen = sdk.setHardwareGain(colour, uEye::kGainGetGreen, ig, ig, ig);
    data.colorGainBlue = sdk.setHardwareGain(colour, uEye::kGainGetBlue, ig, ig, ig);
    data.irGain = sdk.setHardwareGain(infrared, uEye::kGainGetMaster, ig, ig, ig);
    sdk.setAutoParameter(colour, kGainQueryMaxAuto, &data.maxAutoGain, nullptr);
}

// Every camera armed, then the master camera triggered.
void triggerCameras(uEye::Sdk& sdk, const std::vector<VgUeyeCamera>& cameras)
{
    // Arming comes first because a camera that is not yet waiting would miss the trigger. Failures
    // are only logged here; a camera that did not start shows up later, when the wait for the
    // captures runs out.
    for (std::size_t i = 0; i < cameras.size(); ++i)
        if (const int rc = sdk.freezeVideo(cameras[i].handle, 0); rc != 0)
            KYR_LOG(1000, L" ERROR IR freeze failed %d   val: %d", static_cast<int>(i), rc);
    if (const int rc = sdk.forceTrigger(VgUeye::masterCam.handle); rc != 0)
        KYR_LOG(1000, L" ERROR IR force trigger %d   val: %d", 2, rc);
}

bool allCapturesFinished(uEye::Sdk& sdk, const std::vector<VgUeyeCamera>& cameras)
{
    bool all = true;
    for (const VgUeyeCamera& cam : cameras) {
        // Reset for each camera, so a query that fails without writing the flag counts as not
        // finished.
        int finished = 0;
        sdk.captureFinished(cam.handle, &finished);
        all = all && finished == 1;
    }
    return all;
}

} // namespace

void VgOrvandine::setGrabWaits(GrabWaits waits)
{
    grabWaits = std::move(waits);
}

// Goes through the replaceable wait when one is set, so that the polling loops can run without
// real delays. Otherwise a negative time is raised to 0, since converted to unsigned it would
// become a very long sleep.
void VgOrvandine::sleepMs(int ms) const
{
    if (grabWaits.sleep)
        grabWaits.sleep(ms);
    else
        Tamv6m2p4i30t0::Time::sleep(static_cast<unsigned>(std::max(ms, 0)));
}

bool VgOrvandine::grab(bool)
{
    // Once a frame could not be written, every grab is refused until setupRecording clears the
    // flag.
    if (recordingWriteFailed.load()) {
        grabState.code = errorCode(PluginError::NotWritable);
        return false;
    }
    if (!grabOnly())
        return false;
    // Begins the recording's frame only after a successful grab; the images are added by the
    // retrieve calls that follow, and save completes the frame.
    initFrame();
    return true;
}

bool VgOrvandine::grabOnly()
{
    if (!opened)
        return false;
    return isLiveStream() ? grabFromCamera(false) : grabFromFile(false);
}

// Takes one live frame: settings first, then the trigger, the wait and the sensor readings. LEDs,
// exposure and gains must be settled before the trigger, because they are meant for the exposure
// it starts. Each failure after the trigger stores its code in grabState before returning false.
bool VgOrvandine::grabFromCamera(bool)
{
    uEye::Sdk& sdk = uEye::sdk();
    switchLeds();
    applyColourAutoExposureAoi();
    // Read before the infrared exposure is adjusted, as that step uses the colour exposure for its
    // mid synchronisation. The infrared exposures are read back after it, so grabData holds what
    // the cameras report for this frame.
    sdk.exposure(cameras[2].handle, uEye::kExposureGet, &grabData.colorExposureTime, sizeof(double));
    applyAutoIrExposure();
    for (int i = 0; i < 2; ++i)
        sdk.exposure(cameras[i].handle, uEye::kExposureGet, &grabData.irExposureTime[i], sizeof(double));
    applyColourGains();
    KYR_LOG(1000, L"Shutter timings: color exposure: %f ms gain param %d (max %f)  IR exposure: %f gain %d ",
            grabData.colorExposureTime, grabData.colorGainMaster, grabData.maxAutoGain, grabData.irExposureTime[0],
            grabData.irGain);
    triggerCameras(sdk, cameras);
    if (!waitForCaptures()) {
        KYR_LOG(1, L"Orvandine camera initialization failed");
        grabState.code = kCameraTimedOut; // never a stale success
        return false;
    }
    // Counted as soon as the captures are complete, so a frame refused below for its sensor
    // readings or temperature still takes a number.
    ++currentFrame;
    // Milliseconds to seconds: a tick count of 12500 becomes 12.5.
    grabData.timestamp = static_cast<double>(vgTickCount()) * 0.001;
    if (const VgIo::IOResult rc = readFrameSensors(sensors.get(), grabData); rc != VgIo::IOResult::Ok) {
        grabState.code = resultNumber(rc); // never a stale success
        return false;
    }
    // A frame outside the operating window is refused although its images were captured; the code
    // tells the caller which limit was passed.
    grabState.code = operatingTemperatureCode(grabData.laserTemperature, minOperationTemp, maxOperationTemp);
    if (grabState.code != 0)
        return false;
    KYR_LOG(1000, L" laser temperature: %f ", static_cast<double>(grabData.laserTemperature));
    return true;
}

void VgOrvandine::switchLeds()
{
    for (VgUeyeCamera& cam : cameras)
        if (cam.handle == ledCameraHandle)
            VgUeye::setLEDCam(cam, optionInt(L"LEDState"));
    // The LED is on for the modes On and Automatic. Mode Off and a device without flash control
    // both switch it off; the power written by the flash object does not matter then.
    VgUeye::switchLED(flash && (flash->mode() == 0 || flash->mode() == 2));
}

void VgOrvandine::applyColourAutoExposureAoi()
{
    // The region is sent to the camera only when one is pending, not on every frame.
    bool pending = false;
    const ColorAoi aoi = colorAutoExposureAoi(&pending);
    if (!pending)
        return;
    std::int32_t rect[4] = {aoi.left, aoi.top, aoi.width, aoi.height};
    uEye::sdk().aoi(cameras[2].handle, uEye::kAoiSetAutoBrightness, rect, sizeof rect);
    KYR_LOG(1000, L"AOI Left, Top, Width, Height %d %d %d %d", aoi.left, aoi.top, aoi.width, aoi.height);
}

void VgOrvandine::applyAutoIrExposure()
{
    if (!autoIrCtrl || autoIrCtrl->isSuspended())
        return;
    const bool midSync = optionBool(L"DynamicExposureMidSync");
    // The lock taken in nextAutoIrExposure is released when it returns, so the exposure is set
    // without holding it. A second argument of 0.0 stands for no mid synchronisation.
    if (const std::optional<double> next = nextAutoIrExposure())
        setIrExposureTime(*next, midSync ? grabData.colorExposureTime : 0.0);
}

// Copies the controller's status into grabData and asks it for the next exposure, all under the
// mutex. An empty result means that the exposure is left alone for this frame.
std::optional<double> VgOrvandine::nextAutoIrExposure()
{
    std::lock_guard lock(autoIrMutex);
    autoIrCtrl->getStatus(grabData.autoIrMode, grabData.autoIrMeanGrey, grabData.autoIrRatioOk,
                          grabData.autoIrFirstExposureTime);
    // Compares to five decimals, because exact equality of two doubles would be too strict: 2.5
    // against 2.500004 gives 0.4, rounds to 0 and counts as equal, while 2.50001 gives 1 and
    // counts as different.
    const double differs = std::round((frameExposureTime - autoIrCtrl->currentExposureTime()) * 100000.0);
    if (grabData.autoIrMode == 1 && differs != 0.0)
        return std::nullopt; // the exposure asked for last has not reached a frame yet
    return autoIrCtrl->nextExposureTime();
}

void VgOrvandine::applyColourGains()
{
    uEye::Sdk& sdk = uEye::sdk();
    const uEye::Handle colour = cameras[2].handle;
    readGains(sdk, colour, cameras[1].handle, grabData);
    unsigned char r = 0, g = 0, b = 0;
    getRGBGains(r, g, b);
    // Colour gains are written only when at least one differs from the wanted value, which saves a
    // camera call on most frames once they agree. The master gain is passed as ignored and stays
    // as it is.
    if (grabData.colorGainRed != r || grabData.colorGainGreen != g || grabData.colorGainBlue != b)
        sdk.setHardwareGain(colour, uEye::kGainIgnore, r, g, b);
}

// Polls all cameras together, up to 1000 times with 999 sleeps between. The limit is tested after
// the check, so the last poll still counts and no sleep follows it.
bool VgOrvandine::waitForCaptures()
{
    uEye::Sdk& sdk = uEye::sdk();
    for (int round = 1;; ++round) {
        if (allCapturesFinished(sdk, cameras))
            return true;
        if (round >= kFinishRounds)
            return false;
        sleepMs(10);
    }
}

// Reads the next recorded frame and copies its values into grabData, so that later steps need not
// know whether the frame is live or replayed. A calibration run skips damaged frames within one
// call; otherwise a damaged frame makes this call fail with a code and leaves the device open for
// the next one.
bool VgOrvandine::grabFromFile(bool)
{
    ++currentFrame;
    bool read = reader.grab();
    // A calibration run takes every whole frame in turn: a damaged one is
    // passed over here, as a scan replay's next grab passes over it.
    for (unsigned int skipped = 0; !read && !reader.atEnd() && calibrationRuns() && skipped < reader.frameCount();
         ++skipped) {
        KYR_LOG(3, L"Recording frame skipped: %hs", reader.lastError().c_str());
        ++currentFrame;
        read = reader.grab();
    }
    // The two failures differ for the caller: at the end the device counts as closed, so later
    // grabs and retrieves return false at once, while a damaged frame only sets a code.
    if (!read) {
        if (reader.atEnd()) {
            opened = false; // the end of the recording
        } else {
            // A damaged frame is skipped; the next grab reads the one after it.
            KYR_LOG(3, L"Recording frame skipped: %hs", reader.lastError().c_str());
            grabState.code = resultNumber(VgIo::IOResult::NoData);
        }
        return false;
    }
    // A snapshot mark in the recording raises the snapshot callback during replay. It runs before
    // grabData takes this frame's values.
    if (reader.flags() & KyrQvr::kSnapshot)
        VgCaptureDevice::snapshotCB(0, this);
    grabData.timestamp = reader.getTimestamp();
    grabData.captureMode = static_cast<CaptureMode>(reader.getCaptureMode());
    grabData.laserTemperature = reader.getLaserTemperature();
    grabData.hubTemperature = reader.getHubTemperature();
    grabData.colorGainMaster = reader.currentFrameColorGainMaster();
    grabData.colorGainRed = reader.currentFrameColorGainRed();
    grabData.colorGainGreen = reader.currentFrameColorGainGreen();
    grabData.colorGainBlue = reader.currentFrameColorGainBlue();
    grabData.irGain = reader.currentFrameIrGain();
    grabData.colorExposureTime = reader.currentFrameColorExposureTime();
    grabData.irExposureTime[0] = reader.currentFrameIrExposureTime(0);
    grabData.irExposureTime[1] = reader.currentFrameIrExposureTime(1);
    // Clears the code a damaged frame may have left, so a good frame is not reported with an old
    // failure.
    grabState.code = 0;
    return true;
}

// Opens a new frame in the recording and stores the values of grabData with it. It has to follow
// the grab that filled them and come before the frame's images are written. Without an open
// recording it does nothing, so callers need no check of their own.
void VgOrvandine::initFrame()
{
    if (!writer.isWriteOpen())
        return;
    writer.newFrame(grabData.timestamp, 0);
    writer.setCaptureMode(grabData.captureMode);
    writer.setTemperatures(grabData.laserTemperature, grabData.hubTemperature);
    writer.currentFrameColorGains(asByte(grabData.colorGainMaster), asByte(grabData.colorGainRed),
                                  asByte(grabData.colorGainGreen), asByte(grabData.colorGainBlue));
    writer.currentFrameIrGain(grabData.irGain);
    writer.currentFrameColorExposureTime(static_cast<float>(grabData.colorExposureTime));
    writer.currentFrameIrExposureTime(static_cast<float>(grabData.irExposureTime[0]), 0);
    writer.currentFrameIrExposureTime(static_cast<float>(grabData.irExposureTime[1]), 1);
}

// Completes the frame that initFrame began. With no recording or no pending frame it reports
// success, so it can be called after every grab.
bool VgOrvandine::save()
{
    // Nothing begun since the last flush (the threaded device's synchronous grab saves its own frame).
    if (!writer.isWriteOpen() || !writer.framePending())
        return true;
    if (writer.flushFrame() != 0) {
        // The recording cannot go on without its frames (a full disk): the run ends with the reason.
        KYR_LOG(1, L"The recording %s cannot be written: %hs", getOutput().c_str(), writer.lastError().c_str());
        grabState.code = errorCode(PluginError::NotWritable);
        // Stored besides the code because the code is overwritten by later grabs, whereas this
        // flag makes grab refuse until a new recording is set up.
        recordingWriteFailed.store(true);
        return false;
    }
    return true;
}

// Delivers one channel of the current frame. Live images come from the cameras and are recorded
// inside the retrieve functions; replayed images come from the reader and are recorded here when
// an output is open.
bool VgOrvandine::retrieve(cv::Mat& image, int channel)
{
    if (!opened)
        return false;
    if (isLiveStream()) {
        switch (channel) {
        // The live device has no image for these two channels: an empty image with success tells
        // them apart from an unknown channel, which fails.
        case Depth:
        case Sparse3D: image.release(); return true;
        case Color: return retrieveRGBIDS(image);
        case IrRight: return retrieveGrey(0, image);
        case IrLeft: return retrieveGrey(1, image);
        default: image.release(); return false;
        }
    }
    if (!reader.retrieveChannelImg(channel, image)) {
        image.release();
        return false;
    }
    if (writer.isWriteOpen()) {
        // The mark is carried over, so a copy of a recording still tells a placeholder image from
        // a captured one.
        if (reader.channelFlags(channel) & KyrQvr::kChannelMissing)
            writer.addChannelFlag(channel, KyrQvr::kChannelMissing);
        writer.writeChannelImg(channel, image);
    }
    return true;
}

// Waits for one camera's image with pauses that grow by 1 ms: 3, 4, 5 and so on. The sum of the
// steps ends the loop after 88 polls, or about 4 seconds of sleep. A short capture is thus noticed
// quickly while a long one is not polled too often.
bool VgOrvandine::waitForVideo(int camera)
{
    if (camera < 0 || camera >= static_cast<int>(cameras.size()))
        return false;
    uEye::Sdk& sdk = uEye::sdk();
    const uEye::Handle h = cameras[camera].handle;
    // Starts as finished only to skip the pause before the first poll; the flag is cleared before
    // every query.
    int finished = 1, total = 1, step = 2, rc = 0;
    bool ok = false;
    while (total < 4000) {
        if (finished == 0)
            sleepMs(step);
        total += step;
        step += 1;
        finished = 0;
        rc = sdk.captureFinished(h, &finished);
        if (rc != 0)
            KYR_LOG(1, L"Error channel %d code %d", camera, rc);
        // Return code 1 ends the wait at once. Other error codes are logged and polling goes on as
        // long as the camera reports an unfinished capture.
        if (rc == 1)
            break;
        if (finished != 1)
            KYR_LOG(1000, L"Not finished. Count %d wait %d", total, step);
        if (finished != 0) {
            ok = finished == 1 && rc == 0;
            break;
        }
    }
    if (ok)
        return true;
    uEye::CaptureStatus status;
    sdk.captureStatus(h, uEye::kCaptureStatusGet, &status, sizeof status);
    std::uint32_t first = 0;
    // Copied bytewise, which works whatever the type and alignment of the head field.
    std::memcpy(&first, status.head, sizeof first);
    if (first > 0) {
        VgUeye::printUeyeErrorDetails(status, camera);
        // Reset after printing, so the next failure does not report these counts again.
        sdk.captureStatus(h, uEye::kCaptureStatusReset, nullptr, 0);
    } else {
        KYR_LOG(1, L"Channel %d count %d status %d val %d", camera, total, rc, finished);
    }
    return false;
}

// Fetches one infrared image, camera 0 or 1, into memory owned by the caller. After a timeout the
// image is black, is still recorded with a missing mark so that the frame keeps all its channels,
// and the result is false.
bool VgOrvandine::retrieveGrey(int camera, cv::Mat& image)
{
    if (camera < 0 || camera > 1 || cameras.size() != 3)
        return false;
    const VgUeyeCamera& cam = cameras[camera];
    const bool ok = waitForVideo(camera);
    if (!ok) {
        image = cv::Mat::zeros(imageSize(cam), CV_8UC1);
    } else {
        const cv::Mat raw = cameraImage(cam);
        if (raw.empty())
            return false;
        if (cam.highFlag)
            cv::flip(raw, image, -1); // byte i to byte h*w-1-i
        else
            raw.copyTo(image);
        // Only camera 0 feeds the double-mode detector, and it gets the image after any rotation.
        // A failed laser transfer ends the retrieve before the image is recorded.
        if (camera == 0 && updateDoubleModeDetector(image) != VgIo::IOResult::Ok)
            return false;
    }
    if (writer.isWriteOpen()) {
        // Relies on IrLeft directly following IrRight in the channel numbering, matching cameras 1
        // and 0.
        const int channel = IrRight + camera;
        if (!ok)
            writer.addChannelFlag(channel, KyrQvr::kChannelMissing);
        if (writer.writeChannelImg(channel, image) != 0)
            return false;
    }
    return ok;
}

bool VgOrvandine::retrieveRGBIDS(cv::Mat& image)
{
    if (cameras.size() != 3)
        return false;
    const VgUeyeCamera& cam = cameras[2];
    const bool ok = waitForVideo(2);
    if (!ok) {
        // The caller's placeholder has three channels, but the one recorded below has one, because
        // a live recording declares its colour channel with one byte per pixel, like the raw
        // images.
        image = cv::Mat::zeros(imageSize(cam), CV_8UC3);
    } else {
        const cv::Mat raw = cameraImage(cam);
        if (raw.empty())
            return false;
        raw.copyTo(image);
        // Only automatic mode needs the measurement. A mean sample of 64 is passed on as 64 / 256
        // = 0.25.
        if (flash && flash->mode() == 2)
            flash->update(flashSample(image) / 256.0);
    }
    if (writer.isWriteOpen()) {
        int rc = 0;
        if (!ok) {
            writer.addChannelFlag(Color, KyrQvr::kChannelMissing);
            rc = writer.writeChannelImg(Color, cv::Mat::zeros(imageSize(cam), CV_8UC1));
        } else {
            rc = writer.writeChannelImg(Color, image);
        }
        if (rc != 0)
            return false;
    }
    return ok;
}

// Runs the given number of live frames through the whole path and drops the images. The flash
// control and the double-mode detector still see them, so their state moves on. Resetting the
// counter makes the next captured frame number 1.
void VgOrvandine::skipLiveFrames(int count)
{
    if (!isLiveStream())
        return;
    cv::Mat scratch;
    for (int i = 0; i < count; ++i) {
        if (opened && grabFromCamera(false))
            initFrame();
        retrieveRGBIDS(scratch);
        retrieveGrey(0, scratch);
        retrieveGrey(1, scratch);
    }
    currentFrame = 0;
}

// Frames are numbered from 1 here and from 0 in the reader: frame 5 seeks to index 4 and sets the
// counter to 4, so the grab that follows counts up to 5.
bool VgOrvandine::seek(unsigned int frame)
{
    const unsigned int target = frame - 1;
    if (!reader.isOpen() || reader.seek(target) != 0)
        return false;
    if (currentFrame == target)
        return true;
    // Cleared only when the position really changes; a seek to the current position keeps the
    // result of the earlier check.
    replayScaleChecked = false;
    currentFrame = target;
    return true;
}

// An open recording decides the size, since no camera need be present then. Otherwise the sensor's
// full width is used, and a channel without a camera gives 0.
int VgOrvandine::imgWidth(int channel)
{
    if (reader.isOpen())
        return reader.width(channel);
    const VgUeyeCamera* cam = cameraOfChannel(channel);
    return cam ? static_cast<int>(cam->sensorInfo.maxWidth) : 0;
}

int VgOrvandine::imgHeight(int channel)
{
    if (reader.isOpen())
        return reader.height(channel);
    const VgUeyeCamera* cam = cameraOfChannel(channel);
    return cam ? static_cast<int>(cam->sensorInfo.maxHeight) : 0;
}

// Prepares the output before a run: it clears the earlier write failure, closes a recording still
// open and opens the new one with its channels. The source is the reader when a recording is
// replayed, else the cameras. With an empty output name no recording is opened, but the projector
// adjustment at the end still runs.
void VgOrvandine::setupRecording()
{
    KYR_LOG(1000, L" setup VgOrvandine recording : %s", getOutput().c_str());
    recordingWriteFailed.store(false);
    if (!getOutput().isEmpty()) {
        const std::string path = getOutput().stringAnsi();
        if (reader.isOpen()) {
            if (writer.isWriteOpen())
                writer.close(true);
            if (writer.writeOpen(path)) {
                const int kinds[3][2] = {{Color, KyrQvr::kColour}, {IrRight, KyrQvr::kGrey}, {IrLeft, KyrQvr::kGrey}};
                for (const auto& k : kinds)
                    writer.addChannel(k[0], reader.width(k[0]), reader.height(k[0]), k[1]);
                // A copy keeps the identity of the scanner that made the original recording.
                writer.setDeviceType(reader.deviceType());
                writer.setSerialNumber(reader.serialNumber());
            }
        } else {
            if (writer.isWriteOpen()) {
                KYR_LOG(1000, L"output already open, close");
                writer.close(true);
            }
            if (writer.writeOpen(path)) {
                // All three channels are declared grey, the colour one too, because the camera
                // memory is stored raw with one byte per pixel.
                for (int channel : {Color, IrRight, IrLeft}) {
                    const VgUeyeCamera* cam = cameraOfChannel(channel);
                    writer.addChannel(channel, cam ? static_cast<int>(cam->sensorInfo.maxWidth) : 0,
                                      cam ? static_cast<int>(cam->sensorInfo.maxHeight) : 0, KyrQvr::kGrey);
                }
                writer.setDeviceType("ORVANDINE");
                writer.setSerialNumber(deviceSerialText);
            }
        }
        // Only logged: the frame functions test for an open recording, so the run goes on without
        // writing.
        if (!writer.isWriteOpen())
            KYR_LOG(1, L"Cannot open the recording '%s': %hs", getOutput().c_str(), writer.lastError().c_str());
    }
    adjustProjectorWavelengthToTemperature();
}

// The step belongs to the whole process and not to this device, so the reset affects every
// detector built afterwards.
void VgOrvandine::resetDoubleModeState()
{
    VgOrvandineDoubleModeDetector::resetPowerStep();
}

// Runs the detector on one infrared image and then applies a laser power requested through the
// options. The default power is read first, as that reading also sets the last applied power used
// by the message and by the comparison later. Without a detector all of this is skipped, the
// option included.
VgIo::IOResult VgOrvandine::updateDoubleModeDetector(cv::Mat& image)
{
    if (!doubleModeDetector)
        return VgIo::IOResult::Ok;
    const bool allowChange = optionBool(L"AllowChangeLaserPower");
    LaserPowerReading defaultPower;
    // When changes are not allowed the read is skipped and the power stays unused, because the
    // function returns before applying it.
    if (allowChange && (defaultPower = readDefaultLaserPower()).code != VgIo::IOResult::Ok)
        return defaultPower.code;
    bool changed = false;
    if (const VgIo::IOResult rc = doubleModeDetector->update(image, changed); rc != VgIo::IOResult::Ok)
        return rc;
    if (changed)
        if (const VgIo::IOResult rc = reportDoubleMode(allowChange); rc != VgIo::IOResult::Ok)
            return rc;
    if (!allowChange)
        return VgIo::IOResult::Ok;
    return applyRequestedLaserPower(defaultPower.power);
}

VgOrvandine::LaserPowerReading VgOrvandine::readDefaultLaserPower()
{
    LaserPowerReading reading;
    reading.code = sensors ? sensors->GetDefaultPowerParam(reading.power) : VgIo::IOResult::NoData;
    // Seeds the last applied power once, from the first good reading. Later readings must not
    // overwrite it, or a power applied since then would be forgotten.
    if (reading.code == VgIo::IOResult::Ok && !doubleModePower.known) {
        doubleModePower.lastApplied = reading.power;
        doubleModePower.known = true;
    }
    return reading;
}

VgIo::IOResult VgOrvandine::reportDoubleMode(bool allowChange) const
{
    KYR_LOG(3, L"Laser power changed because of double mode at frame %d", static_cast<int>(currentFrame));
    if (!optionBool(L"ShowMessageOnDoubleMode"))
        return VgIo::IOResult::Ok;
    if (!allowChange) {
        VgUserMessage::inform(String(L"Double mode detected."));
        return VgIo::IOResult::Ok;
    }
    // The sensors are known to exist here: with changes allowed, the caller has already read the
    // default power through them.
    std::uint8_t now = 0;
    if (const VgIo::IOResult rc = sensors->GetLaserPowerParam(now); rc != VgIo::IOResult::Ok)
        return rc;
    VgUserMessage::inform(String::format(L"Double mode detected at power level %d\nNew laser power=%d",
                                         doubleModePower.lastApplied, now));
    return VgIo::IOResult::Ok;
}

// Brings the laser to the power in the option, bounded by the default power and the device's
// limit, and does nothing while the option equals the last applied power. With default 100, limit
// 90 and a wanted 120, the laser gets 90 and the option is set to 90.
VgIo::IOResult VgOrvandine::applyRequestedLaserPower(std::uint8_t defaultPower)
{
    std::uint8_t& lastAppliedPower = doubleModePower.lastApplied;
    constexpr OptionKey<int> key(L"CurrentLaserPower");
    if (initialiseOption<int>(options(), key, defaultPower) == lastAppliedPower)
        return VgIo::IOResult::Ok;
    // Rewriting the option here means the value read further down is the default power and not the
    // earlier request.
    if (lastAppliedPower > defaultPower) {
        lastAppliedPower = defaultPower;
        setOptionValue<int>(options(), key, defaultPower);
        KYR_LOG(1000, L"Set laser power was too high. Reducing to original laser power value=%d", defaultPower);
    }
    // The option is outside input: never above the device's default power
    // nor above the upper laser limit.
    std::uint8_t limit = 0;
    if (const VgIo::IOResult rc = sensors->GetLaserPowerLimit(limit); rc != VgIo::IOResult::Ok)
        return rc;
    const int wanted = getOptionValue<int>(options(), key);
    // Clamped as int before the narrowing: -5 becomes 0, and 300 becomes the upper bound where a
    // plain cast would give 44.
    lastAppliedPower = static_cast<std::uint8_t>(std::clamp(wanted, 0, static_cast<int>(std::min(defaultPower, limit))));
    // Writing the accepted value back makes the option equal to the last applied power, so the
    // next image does not repeat the refusal.
    if (wanted != lastAppliedPower) {
        setOptionValue<int>(options(), key, lastAppliedPower);
        KYR_LOG(1000, L"Laser power %d refused, using %d (default %d, limit %d)", wanted, lastAppliedPower, defaultPower,
                limit);
    }
    if (const VgIo::IOResult rc = sensors->SetLaserPowerParam(lastAppliedPower); rc != VgIo::IOResult::Ok)
        return rc;
    KYR_LOG(1000, L"DblMode: Laser power changed manually to %d", lastAppliedPower);
    return VgIo::IOResult::Ok;
}
