// The depth cameras of the R200 family (device library KyrR200): R200 (600),
// F200 (601) and SR300 (602), through their common base RSSensor. A camera
// opens live by its family's id; its colour camera delivers channel 10
// (BGR, 8 bits per channel), each synchronous grab the next frame the camera
// takes at its own rate. The calibration the camera holds itself is its
// colour camera's data-sheet model; the calibration file kept for it is
// "<ident>.xml" in the calibration folder (VgCaptureDevice), ident
// "<family>_<serial>". Recordings do not open here.
// Threads: one thread drives an open device (grab, retrieve); deviceState
// and isSupportedSensor may run on any thread.
#pragma once

#include "KyrDevice/VgCaptureDevice.h"

#include <memory>

namespace KyrSim {
class SimDepthCamera;
}

class RSSensor : public VgCaptureDevice {
public:
    explicit RSSensor(DeviceType type);
    ~RSSensor() override;

    // {type, 2 (connected, its own calibration), 0.2, 1.5, 0.6} with a camera
    // of the family connected; state 0 without.
    DeviceDescription deviceState() override;
    DeviceType deviceType() const override { return m_type; }
    bool isOpened() const override { return m_camera != nullptr; }
    void release() override;
    // False for another family's id or without a connected camera.
    bool open(int type, const Vek_1_1::String& output, AttrContainerPtr options) override;
    bool open(const Vek_1_1::String& input, const Vek_1_1::String& output, AttrContainerPtr options) override;
    // False once the camera is unplugged.
    bool grab(bool synchronous) override;
    bool retrieve(cv::Mat& image, int channel) override;
    // Property 0: the current frame's time since the camera powered on, ms.
    double get(int property) override;
    bool getDeviceCalibration(VgCaptureCalibration& calibration) override;
    int imgWidth(int channel) override;
    int imgHeight(int channel) override;
    bool hasChannel(int channel) const override { return channel == Color; }

protected:
    // Whether `devicePath` is the connection of a camera of the family `type`.
    static bool supports(DeviceType type, const wchar_t* devicePath);

private:
    const DeviceType m_type;
    std::shared_ptr<KyrSim::SimDepthCamera> m_camera;
    cv::Mat m_image;                // of m_imageFrame
    unsigned long m_imageFrame = 0;
};

class R200 : public RSSensor {
public:
    static constexpr DeviceType kType = 600;
    R200() : RSSensor(kType) {}
    static bool isSupportedSensor(const wchar_t* devicePath) { return supports(kType, devicePath); }
};

class F200 : public RSSensor {
public:
    static constexpr DeviceType kType = 601;
    F200() : RSSensor(kType) {}
    static bool isSupportedSensor(const wchar_t* devicePath) { return supports(kType, devicePath); }
};

class SR300 : public RSSensor {
public:
    static constexpr DeviceType kType = 602;
    SR300() : RSSensor(kType) {}
    static bool isSupportedSensor(const wchar_t* devicePath) { return supports(kType, devicePath); }
};
