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
        {53086, L"%d of %d frames.\nScan %ls"},
        {53087, L"Frames %d\n%d features to continue only"},
        {53103, L"Stop capture. There is almost no space left on file system."},
        {53122, L"frames %d\nfeatures %d\ntime %.0f s\ntime left %ls\nspeed %.2f cm/s"},
        {53155, L"Slow down\n"},
        {53169, L"Place the device that small and large picture display the same."},
        {53170, L"Align the two pictures.\nLost for %d frames. Restart in %d frames."},
        {53222, L"Tracking lost. Searching...\nLost for %d frames. Restart in %d frames."},
        {53093, L"Open capture file."},
        {53094, L"Initialize sensor."},
        {53095, L"3D initialization successful. Start 3D capture."},
        {53096, L"Found track again.\nContinue capture."},
        {53104, L"Video too bright, not enough\nstructure or moved too fast.\nStart searching the last valid\nposition."},
        {53129, L"Format all calibrations on device."},
        {53130, L"Orvandine"},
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
