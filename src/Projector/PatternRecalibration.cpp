// The field recalibration of the projector's beams from scanning frames.
#include "src/Projector/PatternCalibrationLoop.h"

#include "src/Base/ProgressChannel.h"
#include "src/Base/VgLogging.h"
#include "src/DataStructures/Video.h"
#include "src/Projector/ProjectorDeviceAccess.h"
#include "src/Projector/VgProjector.h"

namespace Kyr::Projector {

using Vek_1_1::String;
using Access = ProjectorDeviceAccess;

namespace {

// One frame: dots, triangulation with the device's calibration, each point
// with the beam it came from, into the recalibration step.
void recalibrateFrame(VgOrvandine& device, Reconstructor_laserdots_3D& reconstructor, VgProjector& machine,
                      const VgOrvandine::VideoPtr& video)
{
    cv::Mat colour, left, right;
    if (!device.retrieve(colour, VgCaptureDevice::Color) || !device.retrieve(left, VgCaptureDevice::IrRight) ||
        !device.retrieve(right, VgCaptureDevice::IrLeft)) {
        KYR_LOG(5, L" Retrieve failed, frame skipped");
        return;
    }
    std::vector<cv::Point2f> dots0, dots1;
    std::vector<cv::Vec6f> details0, details1;
    if (!VgOrvandine::findDots(left, right, dots0, dots1, false, &details0, &details1, &device.options())) {
        KYR_LOG(5, L" dots %d , %d ", static_cast<int>(dots0.size()), static_cast<int>(dots1.size()));
        if (video)
            video->updatePicture(colour, true);
        return;
    }
    std::vector<cv::Point3f> points;
    std::vector<std::int32_t> flags;
    reconstructor.triangulatePoints(dots0, dots1, points, flags, false);
    KYR_LOG(5, L" detected %d 3d points", static_cast<int>(points.size()));
    std::vector<VgProjector::DotInfoType> infos;
    infos.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const int beam = i < flags.size() ? flags[i] & Reconstructor_laserdots_3D::kBeamMask : -1;
        // The triangulation's record has no weight or brightness after the
        // beam (its flag and point follow); the records carry 1.0, as the
        // design points do, and the recalibration reads only the beam.
        infos.push_back({beam, 1.0f, 1.0f});
    }
    machine.addPoints3d(points, infos);
    if (video)
        video->updatePicture(machine.getFeedbackImg(), true);
}

} // namespace

PatternRunResult recalibratePattern(VgOrvandine& device, const VgOrvandine::VideoPtr& video)
{
    postProgressMessage(L"message:", L"Test loop...");
    VgCaptureCalibration& cal = Access::calibration(device);
    Reconstructor_laserdots_3D* reconstructor = Access::reconstructor(device);
    const cv::Mat beams = cal.getCustomMatrix(String(L"laser_beams"));
    if (reconstructor) {
        // The points from the two cameras alone, each with its beam: the
        // stored beam positions must not pull them.
        reconstructor->setCalibrationAndPrepare(cal);
        reconstructor->set_LaserBeamsFromCalib(beams);
        reconstructor->preparation();
    }
    const auto projector = cal.calibration(VgCaptureCalibration::kProjector);
    if (!projector || !reconstructor) {
        KYR_LOG(5, L" cannot acces projector calibration");
        return PatternRunResult::NoProjectorCamera;
    }
    VgProjector machine(projector, Access::settings(device));
    machine.initRecalibration(beams);
    int mode = machine.getCaptureMode();
    device.setCaptureMode(static_cast<VgOrvandine::CaptureMode>(mode));
    PatternRunResult result = PatternRunResult::Finished;
    VgProjector::SensorPtr sensor;
    bool finished = false;
    while (!finished && !device.stopRequested()) {
        postProgressMessage(L"pie:", L"Test loop...");
        if (machine.getCaptureMode() != mode) {
            mode = machine.getCaptureMode();
            device.setCaptureMode(static_cast<VgOrvandine::CaptureMode>(mode));
        }
        if (!device.save() || !device.grab(true)) {
            KYR_LOG(5, L" grab failed");
            result = device.isLiveStream() ? PatternRunResult::SavedAfterFault : PatternRunResult::RecordingEnded;
            break;
        }
        recalibrateFrame(device, *reconstructor, machine, video);
        finished = machine.getResult(sensor) != 0;
    }
    // The step completes at the end (the projector position from the beam
    // lines, then the beams' positions through it), as a replay ends step 4.
    if (machine.calibrationStep() == 101) {
        machine.forceNextCalibrationStep();
        machine.checkCalibrationStep();
    }
    cv::Mat updated = beams.clone();
    const int count = machine.updateLaserDotMatrix(updated);
    cal.setCustomMatrix(String(L"laser_beams"), updated);
    KYR_LOG(5, L" updated %d laser projector beams", count);
    machine.getResult(sensor);
    cal.setCameraCalibration(VgCaptureCalibration::kProjector, sensor);
    cal.save(device.getCaptureDeviceFile(), String(L""));
    KYR_LOG(5, L" recalibration finished ...");
    return result;
}

} // namespace Kyr::Projector
