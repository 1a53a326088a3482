#include "src/Devices/VgOrvandineCaptureSettings.h"

#include "src/Base/AttrAccess.h"

using Vek_1_1::String;

VgOrvandineCaptureSettings::VgOrvandineCaptureSettings(Tamv6m2p4i30t0::AttrContainer& options)
{
    auto option = [&](const wchar_t* name, double defaultValue) {
        return getOptionValue<double>(options, String(name), defaultValue);
    };
    // Rows in this order, so that the options are created in it. The LED
    // stays off in modes 0 and 8: the frame path switches the flash itself.
    {
        const double rgb = option(L"RgbExposureTime", 10.0);
        const double gain = option(L"RgbMaxGain", 20.0);
        const double ir = option(L"IrExposureTime", 5.0);
        const bool projector = getOptionValue<bool>(options, String(L"IRProjector"), true);
        m_settings[Standard] = {rgb, gain, ir, false, projector, false};
    }
    {
        const double rgb = option(L"RgbExposureTimeCamCal", 50.0);
        m_settings[CameraCalibrationLaserOn] = {rgb, 0.0, option(L"IrExposureTimeCamCalLaserOn", 2.0), false, true,
                                                false};
    }
    {
        const double rgb = option(L"RgbExposureTimeCamCal", 50.0);
        m_settings[CameraCalibration] = {rgb, 0.0, option(L"IrExposureTimeCameraCalibration", -75.0), false, false,
                                         false};
    }
    m_settings[WhiteBalance] = {30.0, 0.0, option(L"IrExposureTime", 5.0), false, true, false};
    {
        const double rgb = option(L"RgbExposureTimeInfield", 15.0);
        // The option already exists from the first row, so its stored value wins.
        const double gain = option(L"RgbMaxGain", 0.0);
        m_settings[Infield] = {rgb, gain, option(L"IrExposureTimeInfield", 0.5), true, true, true};
    }
    m_settings[CentralOnly] = {10.0, 100.0, option(L"IrExposureTimeCentralOnly", 0.01), false, true, false};
    m_settings[BrightOnly] = {10.0, 100.0, option(L"IrExposureTimeBrightOnly", 5.0), false, true, false};
    m_settings[PatternAll] = {10.0, 100.0, option(L"IrExposureTimePatternAll", 5.0), false, true, false};
}

VgOrvandineCaptureSettings::Settings VgOrvandineCaptureSettings::getSettings(CaptureMode mode)
{
    return m_settings[mode];
}
