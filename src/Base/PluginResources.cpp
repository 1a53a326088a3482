/*
 * Fills a module's string table with the plug-in's English texts, each under a numeric id. The
 * rest of the program names a text by its id: postProgressMessageRes and the id form of
 * ProgressPieScope load it from PluginServices::resourceModule() and use it as a format for their
 * own arguments. The placeholders are therefore an agreement with the callers, and their order and
 * types have to change on both sides together. resourceModule() calls in here once, while it sets
 * up its static module, before any caller gets that module.
 */
#include "src/Base/PluginResources.h"

#include "VekBase/TamClass.h"

// Runs inside the initializer of a static in resourceModule(), so nothing in here may call
// resourceModule(): entering that initialization again on the same thread is undefined behaviour.
// The module to fill is passed in for that reason.
void addPluginStringResources(Vek_1_1::Module& module)
{
    // The rows are grouped by use, not sorted by id: 53086 follows 53119, for example. Nothing
    // here detects an id used twice, so search the whole table before adding a row.
    static const struct {
        // The key that callers pass as a plain number. Renumbering a row means changing each place
        // that loads it.
        unsigned id;
        // Stored unformatted. A text with two %d, such as the one for 53023, needs two int
        // arguments in that order: 3 and 10 give "3 of max. 10 Steps." The arguments travel
        // through a variadic call, where a wrong type or a missing value is undefined behaviour.
        // %ls stands for a wide string.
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
        {53128, L"Saving project."},
        {53130, L"Orvandine"},
        {53138, L": Processing done"},
        {53177, L"%d of %d steps.\\nPrepare color source images"},
        {53178, L"%d of %d steps.\\nApply new colors to scan data"},
        {53193, L"%d of %d s to restart \nafter reset of USB connnections."},
        // The messages of the coded errors (KyrException).
        {53115, L"SD card is set as saving location. Please insert a SD card or select another saving location in "
                L"the capture options."},
        {53116, L"No valid saving location specified. Please choose a saving location in the capture options."},
        {53117, L"Failed to write to %ls . Please make sure that you have write permissions and that there is enough "
                L"space left. Alternatively you may select another saving location in the capture options."},
        {51999, L"Capture file end."},
        {52000, L"Stopped capture due to track loss. Please move slower the next time or ensure that there is "
                L"enough structure in the scanned area."},
        {52001, L"Capture stopped by user."},
        {52002, L"Loading of capture file %ls failed. Please make sure that the capture file has the right format "
                L"and that a valid calibration exists."},
        {52005, L"No scan device found.\nIf your device is plugged in, wait a few seconds and try again."},
        {52055, L"Stopped capture. Failed to get data from scan device."},
        {52056, L"Stopped capture. Data from scan device is corrupt."},
        {52057, L"Stopped capture. There is no space left on file system."},
        {53127, L"Cannot split scan as raw data cannot be found."},
        {53180, L"Calibration management command %ls for device %ls failed."},
        {53207, L"Device temperature too low."},
        {53208, L"Device temperature too high."},
        // Command texts.
        {53032, L"%ls %d Scan"},
        {53033, L"%ls %d Scans"},
        {53034, L"Processing of"},
        {53035, L"Replay of"},
        {53036, L": Replay done"},
        {53037, L"Registration of"},
        {53038, L": Optimize Scans done"},
        {53039, L"Smooth colors of"},
        {53040, L": Color smoothing done"},
        {53041, L"Filter stray points of"},
        {53042, L": Stray point filtering done"},
        {53043, L"Create point cloud of"},
        {53044, L": Point cloud creation done"},
        {53051, L"Process %d scan"},
        {53052, L"Process %d scans"},
        {53053, L"Process %d file"},
        {53054, L"Process %d files"},
        {53109, L"Save project."},
        {53137, L"Capturing done"},
    };
    // The number of rows follows from the initializer, so a new row needs no other edit here.
    // Placeholders go in as they stand, since the values are known only when a message is posted.
    for (const auto& s : kStrings) module.addStringResource(s.id, Vek_1_1::String(s.text));
}
