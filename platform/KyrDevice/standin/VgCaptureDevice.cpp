#include "KyrDevice/VgCaptureDevice.h"

#include <cstring>
#include <filesystem>
#include <mutex>

using Vek_1_1::String;

namespace {

std::mutex& folderMutex()
{
    static std::mutex m;
    return m;
}

String& folderValue()
{
    static String folder(L"calibration");
    return folder;
}

} // namespace

VgCaptureDevice::VgCaptureDevice() = default;
VgCaptureDevice::~VgCaptureDevice() = default;

int VgCaptureDevice::command(Component, ComponentState) { return -1; }
String VgCaptureDevice::getCaptureDeviceIdent() const { return String(deviceIdentText); }
String VgCaptureDevice::getSerialNumber() const { return String(deviceSerialText); }

void VgCaptureDevice::reset()
{
    grabState = DeviceGrabState{};
    currentFrame = 0;
    m_stopRequested.store(false);
}

double VgCaptureDevice::get(int) { return 0.0; }
unsigned long VgCaptureDevice::frame() const { return currentFrame; }
unsigned long VgCaptureDevice::frames() const { return frameCount ? frameCount : 0xFFFFFFFFul; }
bool VgCaptureDevice::seek(unsigned int) { return false; }

void VgCaptureDevice::setCalibration(VgCaptureCalibration& calibration) { deviceCalibration = calibration; }
void VgCaptureDevice::getCalibration(VgCaptureCalibration& calibration) { calibration = deviceCalibration; }
bool VgCaptureDevice::getDefaultCalibration(VgCaptureCalibration&) { return false; }
bool VgCaptureDevice::getDeviceCalibration(VgCaptureCalibration&) { return false; }
int VgCaptureDevice::imgWidth(int) { return 0; }
int VgCaptureDevice::imgHeight(int) { return 0; }

int VgCaptureDevice::calibrate(CalibrationType, ConstAttrContainerPtr, AttrContainerPtr) { return -1; }

String VgCaptureDevice::getExtension() const { return String(L""); }
bool VgCaptureDevice::calibrationRuns() { return calibrationRunning.load(); }
bool VgCaptureDevice::infieldCalibrationRuns() { return infieldCalibrationRunning.load(); }
bool VgCaptureDevice::whiteBalanceRuns() { return whiteBalanceRunning.load(); }

void VgCaptureDevice::saveSkipList(std::vector<int>& first, std::vector<int>& second)
{
    m_skipFirst = first;
    m_skipSecond = second;
}

String VgCaptureDevice::statusDescription() { return String(L""); }
bool VgCaptureDevice::manageCalibration(int, void*) { return false; }

bool VgCaptureDevice::initCalibration(int code)
{
    const auto refuse = [this](std::string why) {
        m_calibrationError = std::move(why);
        return false;
    };
    VgCaptureCalibration found;
    if (code & kLoadFromDevice) {
        // getDefaultCalibration loads into the device calibration itself.
        if (getDeviceCalibration(found))
            deviceCalibration = found;
        else if (!getDefaultCalibration(found))
            return refuse("no calibration of the device, in it or as a default");
    }
    if (code & kLoadFromFile) {
        const String file = getCaptureDeviceFile();
        if (!found.load(file))
            return refuse("the calibration file " + file.stringAnsi() + " cannot be read: " + found.loadError());
        deviceCalibration = found;
    }
    if ((code & kRequireProjector) &&
        (!deviceCalibration.calibration(VgCaptureCalibration::kProjector) ||
         deviceCalibration.getCustomMatrix(String(L"laser_beams")).empty()))
        return refuse("the calibration holds no projector with its laser beams");
    if (code & kInstall) {
        if (deviceCalibration.empty())
            return refuse("the calibration is empty");
        VgCaptureCalibration installed = deviceCalibration;
        setCalibration(installed);
    }
    m_calibrationError.clear();
    return true;
}

void VgCaptureDevice::init(const String& input, const String& output)
{
    m_input = input.isNull() ? String(L"") : input;
    m_output = output.isNull() ? String(L"") : output;
}

const String& VgCaptureDevice::getOutput() const { return m_output; }
const String& VgCaptureDevice::getInput() const { return m_input; }

bool VgCaptureDevice::getColorExposureInfo(double* exposure, double* gain) const
{
    if (exposure)
        *exposure = -1.0;
    if (gain)
        *gain = -1.0;
    return false;
}

bool VgCaptureDevice::getIrExposureInfo(double* exposure, double* gain) const
{
    return getColorExposureInfo(exposure, gain);
}

void VgCaptureDevice::snapshotCB(int, void* device)
{
    if (device)
        static_cast<VgCaptureDevice*>(device)->snapshotRequested.store(true);
}

void VgCaptureDevice::stopCB(int, void* device)
{
    if (device)
        static_cast<VgCaptureDevice*>(device)->stop(true);
}

String VgCaptureDevice::getCaptureDeviceFile() const
{
    const std::filesystem::path path =
        std::filesystem::path(calibrationFolder().wstr()) / (String(deviceIdentText).wstr() + L".xml");
    return String(path.wstring());
}

void VgCaptureDevice::setCalibrationFolder(const String& folder)
{
    std::lock_guard lock(folderMutex());
    folderValue() = folder;
}

String VgCaptureDevice::calibrationFolder()
{
    std::lock_guard lock(folderMutex());
    return folderValue();
}

void VgCaptureDevice::formatInto(char* buffer, std::size_t capacity, const wchar_t* format, va_list args)
{
    const std::string text = String::vformatTruncated(capacity, format, args).stringAnsi();
    const std::size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}
