/*
 * Puts the VgCaptureDevice interface on a camera that KyrSim::DepthCameraPort finds by family.
 * open takes the camera into m_camera, and until then, or after release, the calls that need one
 * return false or 0. grab moves currentFrame on, and retrieve and get then work on the frame of
 * that number, so a grab comes before them.
 */
#include "KyrR200/RSSensor.h"

#include "sim/video/DepthCameraPort.h"

using Vek_1_1::String;

namespace {

// Any type other than 600 and 601 gets the name of the 602 family.
const wchar_t* familyName(VgCaptureDevice::DeviceType type)
{
    switch (type) {
    case R200::kType: return L"R200";
    case F200::kType: return L"F200";
    default: return L"SR300";
    }
}

} // namespace

RSSensor::RSSensor(DeviceType type) : m_type(type) {}

RSSensor::~RSSensor() { release(); }

VgCaptureDevice::DeviceDescription RSSensor::deviceState()
{
    if (!KyrSim::DepthCameraPort::instance().find(m_type))
        return {m_type, 0};
    return {m_type, 2, 0.2, 1.5, 0.6};
}

void RSSensor::release()
{
    m_camera.reset();
    m_image.release();
    m_imageFrame = 0;
}

bool RSSensor::open(int type, const String& output, AttrContainerPtr)
{
    release();
    if (type != m_type)
        return false;
    // Held before initCalibration runs, since getDeviceCalibration refuses without a camera.
    m_camera = KyrSim::DepthCameraPort::instance().find(m_type);
    if (!m_camera)
        return false;
    setText(deviceSerialText, L"%hs", m_camera->serial().c_str());
    setText(deviceTypeText, L"%s", familyName(m_type));
    // Family F200 with serial 123 gives the ident "F200_123".
    setText(deviceIdentText, L"%s_%hs", familyName(m_type), m_camera->serial().c_str());
    init(String(L""), output);
    reset();
    if (!initCalibration(kLoadFromDevice)) {
        release();
        return false;
    }
    return true;
}

bool RSSensor::open(const String&, const String&, AttrContainerPtr) { return false; }

bool RSSensor::grab(bool)
{
    // An unplugged camera stays in m_camera, so isOpened remains true while grab fails with code
    // -1.
    if (!m_camera || !KyrSim::DepthCameraPort::instance().plugged(*m_camera)) {
        grabState.code.store(-1);
        return false;
    }
    currentFrame = static_cast<std::uint32_t>(m_camera->nextFrame(currentFrame));
    grabState.code.store(0);
    return true;
}

bool RSSensor::retrieve(cv::Mat& image, int channel)
{
    if (!m_camera || channel != Color || currentFrame == 0)
        return false;
    // The picture is fetched once per frame. An m_imageFrame of 0 means nothing is cached, which
    // works because frame 0 is refused above.
    if (m_imageFrame != currentFrame) {
        m_image = m_camera->colourImage(currentFrame);
        m_imageFrame = currentFrame;
    }
    // A copy, so that a caller drawing into its image does not alter what the next retrieve of
    // this frame returns.
    image = m_image.clone();
    return true;
}

double RSSensor::get(int property)
{
    return property == 0 && m_camera ? m_camera->frameTimeMs(currentFrame) : 0.0;
}

bool RSSensor::getDeviceCalibration(VgCaptureCalibration& calibration)
{
    if (!m_camera)
        return false;
    calibration = m_camera->ownCalibration();
    return true;
}

int RSSensor::imgWidth(int channel) { return m_camera && channel == Color ? m_camera->size().width : 0; }
int RSSensor::imgHeight(int channel) { return m_camera && channel == Color ? m_camera->size().height : 0; }

bool RSSensor::supports(DeviceType type, const wchar_t* devicePath)
{
    if (!devicePath)
        return false;
    const std::string path = String(devicePath).stringAnsi();
    for (const auto& camera : KyrSim::DepthCameraPort::instance().cameras())
        if (camera->type() == type && camera->devicePath() == path)
            return true;
    return false;
}
