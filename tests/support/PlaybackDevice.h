// Capture devices that play back recordings held in memory.
// `MemoryDevice`: opening, seeking (frames 1 to frameCount) and grabbing; the
// images come from the class above it.
// `PlaybackDevice`: `count` frames, each a small colour image whose pixels
// hold the frame index, with a colour exposure of 10 ms per index.
#pragma once

#include "KyrDevice/VgCaptureDevice.h"
#include "VekCamCal/CameraSensor.h"

#include <memory>
#include <vector>

namespace kyrtest {

class MemoryDevice : public VgCaptureDevice {
public:
    DeviceDescription deviceState() override { return {}; }
    DeviceType deviceType() const override { return 77; }
    bool isOpened() const override { return m_open; }
    void release() override { m_open = false; }
    bool open(int, const Vek_1_1::String&, AttrContainerPtr) override { return m_open = true; }
    bool open(const Vek_1_1::String&, const Vek_1_1::String&, AttrContainerPtr) override { return m_open = true; }
    bool seek(unsigned int frame) override
    {
        if (frame == 0 || frame > frameCount) return false;
        currentFrame = frame;
        return true;
    }
    bool grab(bool) override
    {
        ++grabs;
        return m_open && currentFrame > 0;
    }

    int grabs = 0;

private:
    bool m_open = true;
};

class PlaybackDevice : public MemoryDevice {
public:
    explicit PlaybackDevice(unsigned count, int width = 8, int height = 6) : m_width(width), m_height(height)
    {
        frameCount = count;
        setText(deviceIdentText, L"%s", L"playback-0042");
    }

    // Gives the colour channel a sensor with camera matrix K and distortion D.
    void colourSensor(const cv::Matx33d& K, const std::vector<double>& D, int channel = 10)
    {
        deviceCalibration.setCameraCalibration(channel,
                                               std::make_shared<Tamv6m2p4i30t0::CameraSensorSimpleCV>(cv::Mat(K), D));
    }

    bool retrieve(cv::Mat& image, int channel) override
    {
        if (channel != Color || currentFrame == 0) return false;
        image = cv::Mat(m_height, m_width, CV_8UC3, cv::Scalar::all(static_cast<double>(currentFrame)));
        return true;
    }
    bool hasChannel(int channel) const override { return channel == Color; }
    int imgWidth(int) override { return m_width; }
    int imgHeight(int) override { return m_height; }
    bool getColorExposureInfo(double* exposure, double* gain) const override
    {
        *exposure = 10.0 * currentFrame;
        *gain = 2.0;
        return true;
    }

private:
    int m_width, m_height;
};

} // namespace kyrtest
