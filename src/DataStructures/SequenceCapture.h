// What the data model asks of a capture: a sequence takes its colour camera
// from an open capture and embeds one that replays its recording when frame
// images must be reloaded. The capture manager (src/Devices/VgVideoCapture.h)
// implements it; a sequence gets its own through create().
#pragma once

#include "KyrDevice/VgCaptureDevice.h"
#include "VekBase/SmartPtr.h"
#include "VekBase/String.h"

#include <opencv2/core.hpp>

#include <memory>

namespace Tamv6m2p4i30t0 {
class Frame;
}

class SequenceCapture {
public:
    virtual ~SequenceCapture() = default;

    // Opens a recorded file, choosing the file device by the file; callers test isOpened afterwards.
    virtual bool open(const Vek_1_1::String& name) = 0;
    // Takes over a device that is already open, playing `input`; false (and
    // the device dropped) otherwise.
    virtual bool open(std::unique_ptr<VgCaptureDevice> device, const Vek_1_1::String& input) = 0;
    virtual bool isOpened() const = 0;
    // Goes to frame n (1-based) of a recording.
    virtual bool frame(unsigned long n) = 0;
    virtual bool grab(bool synchronous) = 0;
    virtual bool retrieve(cv::Mat& image, int channel) = 0;
    virtual bool retrieve(Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Frame> frame, bool withDepth, bool withSparse,
                          bool withPyramid) = 0;
    virtual void release() = 0;
    virtual void getCalibration(VgCaptureCalibration& calibration) const = 0;
    // The open device; null when none.
    virtual VgCaptureDevice* getDevice() const = 0;
    // Colour exposure time (ms) and gain; both -1 and false without a device.
    virtual bool getColorExposureInfo(double* exposure, double* second) const = 0;

    // Builds the captures that create() hands out.
    class Factory {
    public:
        virtual std::unique_ptr<SequenceCapture> newCapture() const = 0;

    protected:
        ~Factory() = default;
    };

    // A new capture from the installed factory (the capture manager in the
    // plug-in); without one, a capture that never opens.
    static std::unique_ptr<SequenceCapture> create();
};
