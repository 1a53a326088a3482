/*
 * Owns at most one capture device and forwards playback calls to it. A new device must be open
 * before it replaces the current one, so a failed open leaves the current device and input name in
 * place. Without a device, calls fail or do nothing.
 */
#include "devices/VgVideoCapture.h"

#include "devices/VgOrvandine.h"

namespace {
constexpr unsigned long kNoFrameCount = 0xFFFFFFFFul;

bool noDeviceExposure(double* exposure, double* gain)
{
    // Either pointer may be null when the caller wants only one value.
    if (exposure) *exposure = -1.0;
    if (gain) *gain = -1.0;
    return false;
}
} // namespace

VgVideoCapture::~VgVideoCapture() { release(); }

bool VgVideoCapture::open(const Vek_1_1::String& input)
{
    auto device = std::make_unique<VgOrvandine>();
    if (!device->open(input, Vek_1_1::String(L""), nullptr)) return false;
    return open(std::move(device), input);
}

bool VgVideoCapture::open(std::unique_ptr<VgCaptureDevice> device, const Vek_1_1::String& input)
{
    if (!device || !device->isOpened()) return false;
    release();
    m_device = std::move(device);
    m_input = input;
    return true;
}

bool VgVideoCapture::isOpened() const { return m_device && m_device->isOpened(); }

void VgVideoCapture::release()
{
    if (m_device) m_device->release();
    // The input name is kept, so input() still names the last recording after a release.
    m_device.reset();
}

bool VgVideoCapture::frame(unsigned long index)
{
    if (!isOpened()) return false;
    const unsigned long count = m_device->frames();
    // With a count of 100, indexes 1 to 100 reach seek unchanged, while 0 and 101 are refused.
    if (count == 0 || count == kNoFrameCount || index == 0 || index > count) return false;
    return m_device->seek(static_cast<unsigned int>(index));
}

bool VgVideoCapture::grab(bool synchronous) { return isOpened() && m_device->grab(synchronous); }

bool VgVideoCapture::retrieve(cv::Mat& image, int channel) { return isOpened() && m_device->retrieve(image, channel); }

void VgVideoCapture::getCalibration(VgCaptureCalibration& calibration) const
{
    if (m_device) m_device->getCalibration(calibration);
}

bool VgVideoCapture::getColorExposureInfo(double* exposure, double* gain) const
{
    // Only the presence of a device is checked, not isOpened(), so a device that has closed still
    // answers for itself.
    return m_device ? m_device->getColorExposureInfo(exposure, gain) : noDeviceExposure(exposure, gain);
}

bool VgVideoCapture::getIrExposureInfo(double* exposure, double* gain) const
{
    return m_device ? m_device->getIrExposureInfo(exposure, gain) : noDeviceExposure(exposure, gain);
}
