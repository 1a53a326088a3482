// The single-board factory camera calibration of the scanner's three
// cameras (camera index 0 colour / channel 10, 1 "IR 0" right / 20, 2 "IR 1"
// left / 21): the operator shows one circle-grid board in many poses; every
// view that all three cameras see is taken, each camera is calibrated on its
// own (the three at the same time), a repeated pose is refused, the extended
// calibration bundle refines the two infrared cameras' poses relative to the
// fixed colour camera, the result is judged by its largest RMS and stored in
// the device (record and laser-dot reconstructor), the run folder and the
// device's calibration file, with the run's values in "cameraCalibReport.xml".
//
// The run works on the live scanner (F11, "Kyr:ToggleView", takes a view) and
// on a played-back recording (every frame is a view request). Its files live
// in the camera-calibration run folder of the calibration configuration
// ("CalibrationDataConfigFile"). Units: pixels for RMS values, the board
// file's units (metres) for poses.
//
// Return codes: 1 calibrated and stored; 2 set-up or capture failed or was
// stopped; 3 the solve stage failed (a camera's calibration aborted, a
// repeated pose, or a largest RMS above 0.15 px: then nothing is stored).
//
// Threads: runs on the calling (device calibration) thread and blocks it;
// the three single-camera calibrations run on the task pool with one lock
// around their message boxes. The F11 handler only sets the device's atomic
// use-frame flag; the stop command only its stop request.
#pragma once

#include "src/Calibration/Calibration.h"
#include "src/DataStructures/Video.h"
#include "src/Devices/VgOrvandine.h"
#include "src/FactoryCalibration/PerCameraRms.h"
#include "src/FactoryCalibration/SingleBoardResult.h"

#include "VekBase/String.h"

#include <vector>

namespace FactoryCalib {

inline constexpr int kCameraChannels[3] = {10, 20, 21};

// The box texts of the result check: the verdict on the largest RMS
// (above 0.15 error, above 0.1 warning, else good) and the four values.
Vek_1_1::String rmsVerdictText(const FactoryCalib::RmsValues& rms);
// The text of a view (1-based) that repeats an earlier pose.
Vek_1_1::String duplicatePoseText(int view);

// Calibrates the three cameras on their own, at the same time when
// `parallel` (else one after the other), each writing into its image folder
// (empty: none) and its "TableBased.csv". Results per camera (the codes of
// Calibration::runCalibration); the errors and warnings of cameras 4 and 5
// are shown in boxes one camera at a time.
std::vector<Calibration::CalibrationResultCode>
calibrateCamerasOnTheirOwn(std::vector<Calibration>& calibrations, const std::vector<Vek_1_1::String>& folders,
                           bool parallel = true);

// The run on `device` (live or played back) on the calling thread, showing
// its images in `video` (may be null); the scanner's calibration dispatch runs
// it for calibration type 0 with "FactoryCalType" "CalType_0".
SingleBoardResult calibrateCameras(VgOrvandine& device, const VgOrvandine::VideoPtr& video);

} // namespace FactoryCalib
