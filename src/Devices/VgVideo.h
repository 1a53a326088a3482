// The video-file device: plays a video file ("*.wmv;*.avi;*.divx;*.mp4")
// through OpenCV's video reading as colour frames (channel 10).
#pragma once

#include "KyrDevice/VgCaptureDevice.h"

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

class VgVideo : public VgCaptureDevice {
public:
    static constexpr DeviceType kType = 700;

    VgVideo() = default;
    ~VgVideo() override { release(); }

    DeviceDescription deviceState() override;
    DeviceType deviceType() const override { return kType; }
    bool isOpened() const override { return m_capture.isOpened(); }
    void release() override;
    // Only files: there is no live video device.
    bool open(int type, const Vek_1_1::String& output, AttrContainerPtr options) override;
    bool open(const Vek_1_1::String& input, const Vek_1_1::String& output, AttrContainerPtr options) override;
    bool grab(bool synchronous) override;
    bool retrieve(cv::Mat& image, int channel) override;
    bool seek(unsigned int frame) override;
    double get(int property) override;
    int imgWidth(int channel) override;
    int imgHeight(int channel) override;
    bool hasChannel(int channel) const override { return channel == Color; }

    static bool isSupportedSensor(const wchar_t* devicePath);
    // Whether the extension (without its dot, any case) is a video file's:
    // "wmv", "avi", "divx" or "mp4".
    static bool isExtension(const Vek_1_1::String& ext);

private:
    cv::VideoCapture m_capture;
    cv::Mat m_frame;
    double m_timestampMs = 0.0;
};
