#include "src/Base/PluginResources.h"

#include "VekBase/TamClass.h"

void addPluginStringResources(Vek_1_1::Module& module)
{
    static const struct {
        unsigned id;
        const wchar_t* text;
    } kStrings[] = {
        {53023, L"%d of max. %d Steps."},
        {53024, L"%d of max. %d Steps.\nInitialize adjustment."},
        {53048, L"%d of %d kB written.\nWriting calibration to device."},
        {53049, L"%d of %d kB loaded.\nLoading calibration from device."},
        {53050, L"%d of %d kB deleted.\nDeleting calibration on device."},
        {53055, L"%d of %d steps.\nSaving scan..."},
        {53056, L"Create point cloud."},
        {53097, L"%d of %d frames processed."},
        {53118, L"Cannot display video in 2D viewer."},
        {53119, L"Cannot create 2D viewer for video."},
        {53129, L"Format all calibrations on device."},
        {53130, L"Orvandine"},
        {53177, L"%d of %d steps.\\nPrepare color source images"},
        {53178, L"%d of %d steps.\\nApply new colors to scan data"},
    };
    for (const auto& s : kStrings) module.addStringResource(s.id, Vek_1_1::String(s.text));
}
