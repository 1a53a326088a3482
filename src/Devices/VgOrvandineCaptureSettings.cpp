#include "src/Devices/VgOrvandineCaptureSettings.h"

#include "src/Base/OptionAccess.h"

using Vek_1_1::String;

VgOrvandineCaptureSettings::VgOrvandineCaptureSettings(Tamv6m2p4i30t0::AttrContainer& options)
{
    auto option = [&](const OptionKey<double>& key) { return getOptionValue<double>(options, key); };
    // Rows in this order, so that the options are created in it. The LED
    // stays off in modes 0 and 8: the frame path switches the flash itself.
    {
        const double rgb = option(L"RgbExposureTime");
        const double gain = option(L"RgbMaxGain");
        const double ir = option(L"IrExposureTime");
        const bool projector = getOptionValue<bool>(options, L"IRProjector");
        m_settings[Standard] = {rgb, gain, ir, false, projector, false};
    }
    {
        const double rgb = option(L"RgbExposureTimeCamCal");
        m_settings[CameraCalibrationLaserOn] = {rgb, 0.0, option(L"IrExposureTimeCamCalLaserOn"), false, true,
                                                false};
    }
    {
        const double rgb = option(L"RgbExposureTimeCamCal");
        m_settings[CameraCalibration] = {rgb, 0.0, option(L"IrExposureTimeCameraCalibration"), false, false,
                                         false};
    }
    m_settings[WhiteBalance] = {30.0, 0.0, option(L"IrExposureTime"), false, true, false};
    {
        const double rgb = option(L"RgbExposureTimeInfield");
        // The option already exists from the first row, so its stored value wins.
        const double gain = option(L"RgbMaxGain");
        m_settings[Infield] = {rgb, gain, option(L"IrExposureTimeInfield"), true, true, true};
    }
    m_settings[CentralOnly] = {10.0, 100.0, option(L"IrExposureTimeCentralOnly"), false, true, false};
    m_settings[BrightOnly] = {10.0, 100.0, option(L"IrExposureTimeBrightOnly"), false, true, false};
    m_settings[PatternAll] = {10.0, 100.0, option(L"IrExposureTimePatternAll"), false, true, false};
}

VgOrvandineCaptureSettings::Settings VgOrvandineCaptureSettings::getSettings(CaptureMode mode)
{
    return m_settings[mode];
}
