// The capture-device interface: one capture source (a scanner live or from a
// recording, a depth camera, a video file) as the capture manager drives it,
// with the state every device keeps in its base part (calibration in use,
// grab state, frame counters, run flags and identity texts).
#pragma once

#include "KyrDevice/VgCaptureCalibration.h"
#include "TamLib/AttrContainer.h"
#include "VekBase/SmartPtr.h"
#include "VekBase/String.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class VgCaptureDevice {
public:
    using AttrContainerPtr = Vek_1_1::SmartPtr<Tamv6m2p4i30t0::AttrContainer>;
    using ConstAttrContainerPtr = Vek_1_1::SmartPtr<const Tamv6m2p4i30t0::AttrContainer>;

    enum Channel : int { Depth = 0, Sparse3D = 2, Color = 10, ColorRaw = 12, IrRight = 20, IrLeft = 21 };
    using DeviceType = int;
    enum Component : int { Flash = 0 };
    enum ComponentState : int { Query = 2, On = 3, Off = 4, Automatic = 5 };
    using CalibrationType = int;

    struct DeviceDescription {
        std::int32_t type = -1;
        std::int32_t state = -1; // 0 or -1: no device of the family connected
        double rangeMin = 0.1;
        double rangeMax = 50.0;
        double rangeDefault = 5.0;
    };

    // Written by a device's grab thread, read by the consumer: both atomic.
    struct DeviceGrabState {
        std::atomic<std::int32_t> code{0}; // 0: the last grab succeeded
        std::atomic<double> rate{0.0};     // frames per second the device grabs (0: unknown)

        DeviceGrabState() = default;
        DeviceGrabState(const DeviceGrabState& o) : code(o.code.load()), rate(o.rate.load()) {}
        DeviceGrabState& operator=(const DeviceGrabState& o)
        {
            code.store(o.code.load());
            rate.store(o.rate.load());
            return *this;
        }
    };

    // Codes of initCalibration, combined by OR.
    enum CalibrationInit : int {
        kLoadFromDevice = 0x1000,      // the device's own calibration, else its default one
        kLoadFromFile = 0x2000,        // the calibration file kept for the device's serial number
        kInstall = 0x4000,             // hand the calibration in use to setCalibration
        kRequireProjector = 0x10000,   // fail unless the calibration holds the projector and its beams
    };

    VgCaptureDevice();
    virtual ~VgCaptureDevice();
    VgCaptureDevice(const VgCaptureDevice&) = delete;
    VgCaptureDevice& operator=(const VgCaptureDevice&) = delete;

    virtual int command(Component component, ComponentState state);
    virtual DeviceDescription deviceState() = 0;
    virtual DeviceType deviceType() const = 0;
    virtual bool isOpened() const = 0;
    virtual Vek_1_1::String getCaptureDeviceIdent() const;
    virtual Vek_1_1::String getSerialNumber() const;
    virtual void release() = 0;
    virtual void reset();
    virtual double get(int property);
    virtual unsigned long frame() const;
    virtual unsigned long frames() const;
    virtual bool open(int type, const Vek_1_1::String& output, AttrContainerPtr options) = 0;
    virtual bool open(const Vek_1_1::String& input, const Vek_1_1::String& output, AttrContainerPtr options) = 0;
    virtual bool grab(bool synchronous) = 0;
    virtual bool retrieve(cv::Mat& image, int channel) = 0;
    virtual bool seek(unsigned int frame);
    virtual void setCalibration(VgCaptureCalibration& calibration);
    virtual void getCalibration(VgCaptureCalibration& calibration);
    virtual bool getDefaultCalibration(VgCaptureCalibration& calibration);
    virtual bool getDeviceCalibration(VgCaptureCalibration& calibration);
    virtual int imgWidth(int channel);
    virtual int imgHeight(int channel);
    virtual bool hasChannel(int channel) const = 0;
    virtual int calibrate(CalibrationType type, ConstAttrContainerPtr input, AttrContainerPtr output);
    virtual Vek_1_1::String getExtension() const;
    virtual bool calibrationRuns();
    virtual bool infieldCalibrationRuns();
    virtual bool whiteBalanceRuns();
    virtual void saveSkipList(std::vector<int>& first, std::vector<int>& second);
    virtual Vek_1_1::String statusDescription();
    virtual bool manageCalibration(int command, void* data);
    // Sets up the calibration when the device opens (codes above); false when
    // no calibration could be found or installed.
    virtual bool initCalibration(int code);
    virtual void init(const Vek_1_1::String& input, const Vek_1_1::String& output);
    virtual const Vek_1_1::String& getOutput() const;
    virtual const Vek_1_1::String& getInput() const;
    virtual bool getColorExposureInfo(double* exposure, double* gain) const;
    virtual bool getIrExposureInfo(double* exposure, double* gain) const;

    void speed(double value) { m_speed.store(value); }
    double speed() const { return m_speed.load(); }
    DeviceGrabState& deviceGrabState() { return grabState; }
    const DeviceGrabState& deviceGrabState() const { return grabState; }
    void stop(bool requested) { m_stopRequested.store(requested); }
    bool stopRequested() const { return m_stopRequested.load(); }

    // Command handlers: mark a snapshot request, or ask the device to stop.
    static void snapshotCB(int, void* device);
    static void stopCB(int, void* device);

    // The calibration file kept for this device: "<ident>.xml" in the
    // calibration folder.
    Vek_1_1::String getCaptureDeviceFile() const;
    // Folder of the device calibration files of this process (default "calibration").
    static void setCalibrationFolder(const Vek_1_1::String& folder);
    // Why the last initCalibration failed, naming the file when a file was
    // to be read; empty after one that succeeded.
    const std::string& calibrationError() const { return m_calibrationError; }
    static Vek_1_1::String calibrationFolder();

protected:
    // Why an open of the device's input failed before its calibration was
    // read (read back through calibrationError).
    void setOpenError(std::string why) { m_calibrationError = std::move(why); }
    // Bounded printf-style write into one of the identity texts ("%s" wide, "%hs" narrow).
    template <std::size_t N>
    static void setText(char (&buffer)[N], const wchar_t* format, ...);

    VgCaptureCalibration deviceCalibration;
    DeviceGrabState grabState;
    std::uint32_t frameCount = 0;
    std::uint32_t currentFrame = 0;
    std::atomic<bool> snapshotRequested{false};
    std::atomic<bool> calibrationRunning{false};
    std::atomic<bool> whiteBalanceRunning{false};
    std::atomic<bool> infieldCalibrationRunning{false};
    char deviceSerialText[256] = {};
    char deviceTypeText[256] = {};
    char deviceIdentText[512] = {};

private:
    static void formatInto(char* buffer, std::size_t capacity, const wchar_t* format, va_list args);

    Vek_1_1::String m_input{L""};
    Vek_1_1::String m_output{L""};
    std::string m_calibrationError;
    std::atomic<double> m_speed{0.0};
    std::atomic<bool> m_stopRequested{false};
    std::vector<int> m_skipFirst;
    std::vector<int> m_skipSecond;
};

template <std::size_t N>
void VgCaptureDevice::setText(char (&buffer)[N], const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    formatInto(buffer, N, format, args);
    va_end(args);
}
