// The scanner's capture modes: per mode the colour exposure and gain limits,
// the infrared exposure (negative: automatic with that maximum), and whether
// the flash LED, the laser projector and the infrared trigger delay are on.
// Built from the options each time it is needed.
#pragma once

#include "TamLib/AttrContainer.h"

#include <cstdint>
#include <map>

class VgOrvandineCaptureSettings {
public:
    enum CaptureMode : std::int32_t {
        Standard = 0,
        PatternAll = 2,
        CameraCalibration = 3,
        BrightOnly = 4,
        CentralOnly = 5,
        WhiteBalance = 6,
        Infield = 7,
        CameraCalibrationLaserOn = 8,
    };

    struct Settings {
        double rgbExposureTime = 0.0;
        double rgbMaxGain = 0.0;
        double irExposureTime = 0.0;
        bool ledOn = false;
        bool projectorOn = false;
        bool triggerDelayOn = false;
    };

    explicit VgOrvandineCaptureSettings(Tamv6m2p4i30t0::AttrContainer& options);

    // A mode without a row gets a row of zeros with every flag off.
    Settings getSettings(CaptureMode mode);
    static double getStrictIrLaserPulseMax() { return 9.0; }

private:
    std::map<CaptureMode, Settings> m_settings;
};
