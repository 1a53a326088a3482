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
        {53071, L"1 of 6 steps.\nCount scan points."},
        {53072, L"2 of 6 steps.\nGet valid scan points."},
        {53073, L"3 of 6 steps.\nBuild scan points tree."},
        {53074, L"4 of 6 steps.\nMark stray points."},
        {53075, L"5 of 6 steps.\nRemove stray points."},
        {53076, L"6 of 6 steps."},
        {53077, L"2 of 6 steps.\\nGet scan point colors."},
        {53078, L"3 of 6 steps.\\nBuild color tree."},
        {53079, L"4 of 6 steps.\\nGet smoothed colors."},
        {53080, L"5 of 6 steps.\\nUpdate scan point colors."},
        {53081, L"4 of 6 steps.\\nSmooth colors."},
        {53082, L"%d of %d steps.\\nSmooth point colors."},
        {53083, L"5 of 6 steps.\\nUpdate colors."},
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
