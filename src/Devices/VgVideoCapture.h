// The capture manager: the one object through which the system reaches a
// capture source (the hand-held scanner live or from its recording, a depth
// camera of the R200 family live, or a video file). It owns one device,
// chooses its class from a device-type id or a file name, and turns a
// grabbed frame into a `Frame`. It is the capture the data model embeds in a
// sequence (SequenceCapture).
#pragma once

#include "src/DataStructures/SequenceCapture.h"

#include "KyrDevice/VgCaptureDevice.h"
#include "TamLib/AttrContainer.h"
#include "VekBase/SmartPtr.h"
#include "VekBase/String.h"

#include <opencv2/core.hpp>

#include <memory>
#include <string>
#include <vector>

namespace Tamv6m2p4i30t0 {
class Frame;
}
namespace KyrData {
class ColorData;
}

class VgVideoCapture : public SequenceCapture {
public:
    using AttrContainerPtr = VgCaptureDevice::AttrContainerPtr;

    // Device-type ids of the families.
    static constexpr int kAutomatic = -1;
    static constexpr int kOrvandine = 300;
    static constexpr int kOrvandineDefaultCalibration = 301;
    static constexpr int kVideoFile = 700;

    // `options` is the option store handed to the devices; null takes the plug-in's.
    explicit VgVideoCapture(AttrContainerPtr options = nullptr);
    ~VgVideoCapture() override;
    VgVideoCapture(const VgVideoCapture&) = delete;
    VgVideoCapture& operator=(const VgVideoCapture&) = delete;

    bool open(int type);
    bool open(const Vek_1_1::String& name) override;
    // Why the last open of a file failed (the file missing, its device's
    // calibration file unreadable, ...); empty after one that succeeded.
    const std::string& openError() const { return m_openError; }
    // Takes over a device that is already open, playing `input`; false (and
    // the device dropped) otherwise.
    bool open(std::unique_ptr<VgCaptureDevice> device, const Vek_1_1::String& input) override;
    bool isOpened() const override;
    bool grab(bool synchronous) override;
    bool retrieve(cv::Mat& image, int channel) override;
    bool retrieve(Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Frame> frame, bool withDepth, bool withSparse,
                  bool withPyramid) override;

    // The grabbed frame's images and numbers as retrieve(frame, ...) takes
    // them from the device, held without a frame: retrieve(frame, d, s, p)
    // gives what fill(frame, fetch(d, s), p) gives (with the sparse points
    // and the pyramid it builds the pyramid on a thread of its own while the
    // calling thread takes the points from the device). fetch uses the device (one
    // thread at a time, as grab); fill uses only the frame and the options.
    struct Fetched {
        bool colour = false, depth = false, sparse = false; // what the device delivered
        cv::Mat colourImage, depthImage, sparsePoints;
        unsigned long index = 0;
        double stamp = 0.0;
    };
    Fetched fetch(bool withDepth, bool withSparse);
    bool fill(const Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Frame>& frame, const Fetched& fetched, bool withPyramid);

    unsigned long frame() const;
    unsigned long frames() const;
    // Goes to frame n (1-based) of a recording.
    bool frame(unsigned long n) override;
    virtual double get(int property);

    Vek_1_1::String getCaptureDeviceIdent() const;
    void output(const Vek_1_1::String& path);
    Vek_1_1::String output() const;
    Vek_1_1::String input() const;
    Vek_1_1::String statusDescription();
    bool hasDepth() const;
    void reset();
    void release() override;

    void getCalibration(VgCaptureCalibration& calibration) const override;
    void setCalibration(VgCaptureCalibration& calibration);
    void saveSkipList(std::vector<int>& first, std::vector<int>& second);
    void speed(double value);
    bool getColorExposureInfo(double* exposure, double* second) const override;
    virtual bool getIrExposureInfo(double* exposure, double* second) const;

    VgCaptureDevice* getDevice() const override { return m_device.get(); }
    // Takes over a device from outside; the previous one is not deleted but
    // handed back to the caller.
    std::unique_ptr<VgCaptureDevice> setDevice(std::unique_ptr<VgCaptureDevice> device);

    // Rows of the sparse-point channel of a processed recording ("qvc"): one
    // per laser dot, 9 floats each, zero rows after the last dot.
    static constexpr int kProcessedDotRows = 11665;
    static constexpr int kProcessedDotColumns = 9;
    // Converts a recording into a processed recording that holds per frame
    // only the colour image (channel 10) and the sparse 3-D points (channel 2)
    // that the device computes, with the frame's time stamp and the device's
    // serial number (VgVideoCaptureConvert.cpp). An empty `output` becomes
    // the input name with the extension "qvc" (the caller sees it). Results:
    // 0 converted; 27 an empty or missing input, or an output equal to the
    // input (any case); 0x9808 the input does not open as a device with both
    // channels; 0x9802 the output cannot be written (no partial file is left).
    // A frame whose channels cannot be read, or whose points are not 9 floats
    // per row or exceed the row count, is left out (and logged).
    static int convert(const Vek_1_1::String& input, Vek_1_1::String& output, int unused = 0);
    // The points of one frame (CV_32F, 9 columns; empty for no dots) padded
    // with zero rows to kProcessedDotRows; false for another shape or more rows.
    static bool padProcessedDots(const cv::Mat& points, cv::Mat& padded);

    // Builds the captures sequences embed: capture managers on the plug-in's options.
    static const SequenceCapture::Factory& sequenceCaptureFactory();

    // Probes the connected devices with temporary device objects.
    static VgCaptureDevice::DeviceDescription deviceState(AttrContainerPtr options = nullptr);
    static bool isSupportedSensor(const wchar_t* devicePath, AttrContainerPtr options = nullptr);

private:
    AttrContainerPtr options() const;
    bool familyEnabled(int type) const;
    std::unique_ptr<VgCaptureDevice> createDevice(int type) const;
    void resetTrackingOptions(bool pyramids) const;
    void deleteDevice();
    // The parts of fetch and fill: the device's images, its sparse points,
    // its frame number and time; the colour and depth images into the frame;
    // the colour pyramid of the options; the frame's number and time (false
    // for a frame without colour).
    Fetched fetchImages(bool withDepth, bool withSparse);
    void fetchSparse(Fetched& f);
    void fetchNumbers(Fetched& f);
    static void putImages(Tamv6m2p4i30t0::Frame& frame, const Fetched& fetched);
    void buildPyramid(KyrData::ColorData& colour) const;
    static bool numberFrame(Tamv6m2p4i30t0::Frame& frame, const Fetched& fetched);

    AttrContainerPtr m_options;
    Vek_1_1::String m_output{L""};
    std::string m_openError;
    Vek_1_1::String m_input{L""}; // of a device handed in, when it names none itself
    std::unique_ptr<VgCaptureDevice> m_device;
};
