/*
 * Reads a video file through one cv::VideoCapture, with grab decoding the next frame into m_frame
 * and retrieve copying it out. Opening by file name is the only way in, and it closes whatever was
 * open before. currentFrame counts the frames grabbed so far, so it is 0 after open and 1 after
 * the first grab; seek sets it so that this count stays right.
 */
#include "src/Devices/VgVideo.h"

#include "src/Base/VgLogging.h"

#include <filesystem>
#include <system_error>

VgCaptureDevice::DeviceDescription VgVideo::deviceState()
{
    DeviceDescription d;
    d.type = kType;
    d.state = 0; // a video file is never a connected device
    return d;
}

bool VgVideo::isSupportedSensor(const wchar_t*)
{
    return false;
}

void VgVideo::release()
{
    m_capture.release();
    m_frame.release();
    frameCount = 0;
    currentFrame = 0;
}

bool VgVideo::open(int, const Vek_1_1::String&, AttrContainerPtr)
{
    return false;
}

// The dot must already be gone: "MP4" matches, ".mp4" does not.
bool VgVideo::isExtension(const Vek_1_1::String& ext)
{
    const Vek_1_1::String lower = ext.toLower();
    return lower == L"wmv" || lower == L"avi" || lower == L"divx" || lower == L"mp4";
}

bool VgVideo::open(const Vek_1_1::String& input, const Vek_1_1::String& output, AttrContainerPtr)
{
    // Comes before the checks, so a refused name also ends the video that was playing.
    release();
    init(input, output);
    // Only a video file on this computer: the reader would take a name such
    // as "http://host/x.mp4" as an address, so it gets the file's absolute
    // path, which names nothing but the file.
    std::error_code ec;
    const std::filesystem::path file(input.wstr());
    // extension() keeps the dot, so ".mp4" is cut to "mp4"; a name without an extension gives an
    // empty text, which is refused.
    if (!isExtension(Vek_1_1::String(file.extension().wstring()).substr(file.has_extension() ? 1 : 0)) ||
        !std::filesystem::is_regular_file(file, ec)) {
        KYR_LOG(1, L"Not a video file: '%s'", input.c_str());
        setOpenError("the video " + input.stringAnsi() + " is no local file of the kinds .wmv, .avi, .divx, .mp4");
        return false;
    }
    const std::filesystem::path absolute = std::filesystem::absolute(file, ec).lexically_normal();
    if (ec || !m_capture.open(absolute.string())) {
        KYR_LOG(1000, L"Cannot open the video file '%s'", input.c_str());
        return false;
    }
    const double count = m_capture.get(cv::CAP_PROP_FRAME_COUNT);
    // 0 stands for an unknown length, and seek then checks no upper bound.
    frameCount = count > 0.0 ? static_cast<std::uint32_t>(count) : 0;
    setText(deviceIdentText, L"Video");
    return true;
}

bool VgVideo::grab(bool)
{
    if (!m_capture.isOpened())
        return false;
    // Taken before the read, while the position is still that of the frame about to be decoded.
    m_timestampMs = m_capture.get(cv::CAP_PROP_POS_MSEC);
    if (!m_capture.read(m_frame) || m_frame.empty()) {
        grabState.code = 1;
        return false;
    }
    ++currentFrame;
    grabState.code = 0;
    return true;
}

bool VgVideo::retrieve(cv::Mat& image, int channel)
{
    if (channel != Color || m_frame.empty())
        return false;
    // A copy, because the next grab decodes into m_frame again.
    m_frame.copyTo(image);
    return true;
}

bool VgVideo::seek(unsigned int frame)
{
    if (!m_capture.isOpened() || frame == 0 || (frameCount && frame > frameCount))
        return false;
    // Frames count from 1 here and from 0 in OpenCV: seek(5) sets position 4 and currentFrame 4,
    // and the next grab delivers frame 5.
    if (!m_capture.set(cv::CAP_PROP_POS_FRAMES, static_cast<double>(frame - 1)))
        return false;
    currentFrame = frame - 1;
    return true;
}

double VgVideo::get(int property)
{
    return property == 0 ? m_timestampMs : 0.0;
}

int VgVideo::imgWidth(int channel)
{
    return channel == Color && m_capture.isOpened() ? static_cast<int>(m_capture.get(cv::CAP_PROP_FRAME_WIDTH)) : 0;
}

int VgVideo::imgHeight(int channel)
{
    return channel == Color && m_capture.isOpened() ? static_cast<int>(m_capture.get(cv::CAP_PROP_FRAME_HEIGHT)) : 0;
}
