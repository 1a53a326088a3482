/*
 * Wraps one save of the device calibration in log lines and hands saveFile's result back, leaving
 * the reaction to a failure to the caller.
 */
#include "src/Calibration/CalibrationFileSave.h"

#include "src/Base/VgLogging.h"

bool saveCalibrationLogged(const VgCaptureCalibration& calibration, const Vek_1_1::String& file)
{
    KYR_LOG(5, L"Saving calibration to %s", file.c_str());
    const bool saved = calibration.saveFile(file);
    if (saved)
        KYR_LOG(5, L"Saved calibration to %s", file.c_str());
    else
        KYR_LOG(5, L"Could not save calibration to %s", file.c_str());
    return saved;
}
