/*
 * Lets the video calibration command run the camera calibration, with one shared guard deciding
 * whether a run may start.
 */
#include "src/Plugin/VideoCalibrationBinding.h"

#include "src/Calibration/Calibration.h"
#include "src/Calibration/VgCalibration.h"

namespace {

class InteractiveVideoCalibration final : public VideoCalibration {
public:
    // One calibration at a time: it holds the device calibrations' run guard.
    int calibrate(int deviceType, int channel) const override
    {
        // The local pointer keeps the guard held until calibrate returns; while another run holds
        // it, the result is 1.
        const std::shared_ptr<CalibrationRunGuard> guard = CalibrationRunGuard::tryAcquire();
        if (!guard) return 1;
        return Calibration::calibrate(deviceType, static_cast<VgCaptureDevice::Channel>(channel));
    }
    bool runs() const override { return Calibration::calibrationRuns() || CalibrationRunGuard::held(); }
};

} // namespace

const VideoCalibration& interactiveVideoCalibration()
{
    static const InteractiveVideoCalibration calibration;
    return calibration;
}
