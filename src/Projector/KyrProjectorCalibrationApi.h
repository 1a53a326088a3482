// The projector pattern calibration (type 1) or the recalibration of its
// beams (type 3) run by the host program on a scanner recording that the
// device replays (or, with an empty path, on the first connected scanner),
// in the plug-in's calibration thread's place (the caller's thread, blocked
// until the run ends). The replay takes the scanner's calibration from the
// capture-device calibration folder (the host sets it). Quiet runs ask
// nothing. Plain C types only: the host finds the function by name.
#pragma once

extern "C" {

struct KyrProjectorCalibrationRequest {
    const char* recordingPath; // the recording to replay; empty or null: the connected scanner, live
    int calibrationType;       // 1 pattern calibration, 3 recalibration
    int quiet;                 // non-zero: no questions and no messages
};

struct KyrProjectorCalibrationResult {
    int result;             // the run's result (1, 7, 0, 2, 3, 9); -1 when the device could not be opened
    char reportFile[1024];  // the report XML of a pattern calibration (empty otherwise)
    char reportPdf[1024];   // the report PDF of a finished pattern calibration (empty when none was made)
    char error[256];        // empty when the run could start
};

typedef int (*KyrProjectorCalibrationFunction)(const struct KyrProjectorCalibrationRequest* request,
                                               struct KyrProjectorCalibrationResult* result);
// 0 when the run took place (whatever its result), -1 when it could not start.
int KyrProjectorCalibration(const struct KyrProjectorCalibrationRequest* request,
                            struct KyrProjectorCalibrationResult* result);
}
