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
        {53084, L"%d of %d steps\\nLoading meta data."},
        {53085, L"%d of %d steps\\nCompensating exposure times"},
        {53097, L"%d of %d frames processed."},
        {53118, L"Cannot display video in 2D viewer."},
        {53119, L"Cannot create 2D viewer for video."},
        {53093, L"Open capture file."},
        {53094, L"Initialize sensor."},
        {53095, L"3D initialization successful. Start 3D capture."},
        {53096, L"Found track again.\nContinue capture."},
        {53104, L"Video too bright, not enough\nstructure or moved too fast.\nStart searching the last valid\nposition."},
        {53129, L"Format all calibrations on device."},
        {53128, L"Saving project."},
        {53130, L"Orvandine"},
        {53138, L": Processing done"},
        {53177, L"%d of %d steps.\\nPrepare color source images"},
        {53178, L"%d of %d steps.\\nApply new colors to scan data"},
        {53193, L"%d of %d s to restart \nafter reset of USB connnections."},
        {53240, L"An SD card was chosen as saving location, but no SD card is inserted."},
        {53241, L"No valid saving location. Please choose a projects folder in the options."},
        {53242, L"The saving location %ls cannot be written."},
        {53245, L"Capture file end."},
        {53246, L"Stopped capture due to track loss. Please move slower the next time or ensure that there is "
                L"enough structure in the scanned area."},
        {53247, L"Capture stopped by user."},
        {53248, L"Loading of capture file %ls failed. Please make sure that the capture file has the right format "
                L"and that a valid calibration exists."},
        {53249, L"No scan device found.\nIf your device is plugged in, wait a few seconds and try again."},
        {53250, L"Stopped capture. Failed to get data from scan device."},
        {53251, L"Stopped capture. Data from scan device is corrupt."},
        {53254, L"The recording continues in a new sequence."},
        {53255, L"The scan device is being reset."},
    };
    for (const auto& s : kStrings) module.addStringResource(s.id, Vek_1_1::String(s.text));
}
