#include "src/Plugin/VideoCalibrationBinding.h"

#include "src/Calibration/Calibration.h"

namespace {

class InteractiveVideoCalibration final : public VideoCalibration {
public:
    int calibrate(int deviceType, int channel) const override
    {
        return Calibration::calibrate(deviceType, static_cast<VgCaptureDevice::Channel>(channel));
    }
    bool runs() const override { return Calibration::calibrationRuns(); }
};

} // namespace

const VideoCalibration& interactiveVideoCalibration()
{
    static const InteractiveVideoCalibration calibration;
    return calibration;
}
