// The single-board factory camera calibration on a recording, as the host
// program starts it ("kyr_host --factory-calibration FILE"): the scanner
// device plays the recording back and runs its calibrate entry for type 0
// with "FactoryCalType" "CalType_0", as a calibration command does on an
// open scanner. Exported from the plug-in library.
#pragma once

extern "C" {

// The run's code (1, 2 or 3, SingleBoardCalibration.h); -1 when the
// recording cannot be opened. The device's calibration file is looked for,
// and saved, beside the recording. When the calibration data's input folder
// holds no board file "calibParams.yml", the one beside the recording is
// copied there first. Runs on the calling thread.
int KyrFactoryCameraCalibrationReplay(const char* recording);
}
