// The capture manager: the input name and the open capture device, if any.
// A sequence keeps one to play its recording back when frame images must be
// loaded again.
#pragma once

#include "KyrDevice/VgCaptureCalibration.h"
#include "KyrDevice/VgCaptureDevice.h"
#include "VekBase/String.h"

#include <opencv2/core.hpp>

#include <memory>

class VgVideoCapture {
public:
    VgVideoCapture() = default;
    ~VgVideoCapture();
    VgVideoCapture(const VgVideoCapture&) = delete;
    VgVideoCapture& operator=(const VgVideoCapture&) = delete;

    // Opens the recording at `input` with the scanner device (its own
    // recording format); false when the file cannot be played back.
    bool open(const Vek_1_1::String& input);
    // Takes over `device`, which must already be open; false otherwise.
    bool open(std::unique_ptr<VgCaptureDevice> device, const Vek_1_1::String& input);
    bool isOpened() const;
    void release();

    const Vek_1_1::String& input() const { return m_input; }
    VgCaptureDevice* getDevice() const { return m_device.get(); }

    // Seeks to frame `index`; false without a device, without a frame count,
    // for index 0 and beyond the last frame.
    bool frame(unsigned long index);
    bool grab(bool synchronous);
    bool retrieve(cv::Mat& image, int channel);
    // The calibration record of the open device (unchanged without one).
    void getCalibration(VgCaptureCalibration& calibration) const;
    // Colour exposure time (ms) and gain; -1 for both and false without a device.
    bool getColorExposureInfo(double* exposure, double* gain) const;
    bool getIrExposureInfo(double* exposure, double* gain) const;

private:
    Vek_1_1::String m_input{L""};
    std::unique_ptr<VgCaptureDevice> m_device;
};
