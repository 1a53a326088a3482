/*
 * Runs one calibration for a host that speaks plain C: it checks the request, opens a recording or
 * the live scanner, overlays the start options on the device settings, and calls calibrate().
 * Settings go in and report paths come back through attribute containers, and the paths are then
 * copied into the result's fixed buffers. The return value says whether a run took place, while
 * the result field carries its outcome.
 */
#include "src/Projector/KyrProjectorCalibrationApi.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "src/Base/AttrAccess.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/Devices/VgOrvandine.h"

namespace {

using Vek_1_1::String;

// The run's device settings that a plug-in option of the same name (a start
// argument) replaces: a scanner family's values may not fit the pattern at hand.
void applySettingOptions(Tamv6m2p4i30t0::AttrContainer& settings)
{
    const auto opts = PluginServices::opts();
    if (!opts)
        return;
    // The lists are split by value type, because an option is read and written with the type of
    // its list; a new name belongs in the list that matches its setting.
    const wchar_t* const ints[] = {L"ProjectorCalMinBrightBeams", L"MinProjCalibPoints",
                                   L"ProjectorCalCenterBeamWindowWidth", L"ProjectorCalCenterBeamWindowHeight"};
    const wchar_t* const doubles[] = {L"ProjectorCalMinBeamLength", L"ProjCalIrExposureAt1m",
                                      L"ProjectorCalCenterBeamWindowPositionX", L"ProjectorCalCenterBeamWindowPositionY"};
    // Only options that are present replace a setting, so the fallback 0 does not overwrite a
    // device value when an option was not given.
    for (const wchar_t* name : ints)
        if (opts->findAttribute(String(name)))
            setAttrValue<int>(settings, String(name), getAttrValue<int>(*opts, String(name), 0));
    for (const wchar_t* name : doubles)
        if (opts->findAttribute(String(name)))
            setAttrValue<double>(settings, String(name), getAttrValue<double>(*opts, String(name), 0.0));
    const String useCentre(L"ProjectorCalCenterBeamUseWindowCenter");
    if (opts->findAttribute(useCentre))
        setAttrValue<bool>(settings, useCentre, getAttrValue<bool>(*opts, useCentre, false));
}

} // namespace

extern "C" int KyrProjectorCalibration(const KyrProjectorCalibrationRequest* request,
                                       KyrProjectorCalibrationResult* result)
{
    if (!request || !result)
        return -1;
    *result = KyrProjectorCalibrationResult{};
    // Stands until calibrate() returns, so the early exits below leave -1 here along with a text
    // in the error field.
    result->result = -1;
    if (request->calibrationType != 1 && request->calibrationType != 3) {
        std::snprintf(result->error, sizeof result->error, "calibration type %d is no projector calibration",
                      request->calibrationType);
        return -1;
    }
    // Null and empty both select the live scanner.
    const std::string path = request->recordingPath ? request->recordingPath : "";
    VgOrvandine device;
    const bool opened = path.empty() ? device.open(0, Vek_1_1::String(L""), nullptr)
                                     : device.open(Vek_1_1::String(path), Vek_1_1::String(L""), nullptr);
    if (!opened) {
        std::snprintf(result->error, sizeof result->error, "the scanner %s cannot be opened",
                      path.empty() ? "(live)" : path.c_str());
        return -1;
    }
    // Has to come before calibrate(), so that the run starts with the replaced values.
    applySettingOptions(*device.parameters());
    VgCaptureDevice::AttrContainerPtr input(new Tamv6m2p4i30t0::AttrContainer());
    setAttrValue<bool>(*input, L"Quiet", request->quiet != 0);
    VgCaptureDevice::AttrContainerPtr output(new Tamv6m2p4i30t0::AttrContainer());
    result->result = device.calibrate(request->calibrationType, input, output);
    const std::string report =
        getAttrValue<Vek_1_1::String>(*output, L"CalibrationResultXml", Vek_1_1::String(L"")).stringAnsi();
    // A path longer than 1023 characters is cut and still terminated; a missing attribute gives an
    // empty string. The "%s" keeps percent signs in a path from being read as a format.
    std::snprintf(result->reportFile, sizeof result->reportFile, "%s", report.c_str());
    const std::string pdf = getAttrValue<Vek_1_1::String>(*output, L"reportPdf", Vek_1_1::String(L"")).stringAnsi();
    std::snprintf(result->reportPdf, sizeof result->reportPdf, "%s", pdf.c_str());
    device.release();
    return 0;
}
