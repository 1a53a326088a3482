/*
 * Finds the calibration board files by number, loads each into a detector and keeps those that
 * load, and fills the blob detector settings. Both loadBoards versions walk the same number range,
 * skip missing or unusable files, count the circle-grid boards and leave it to one shared helper
 * to empty the result when there are two or more. They differ in where the folder and file name
 * come from: plug-in options and the calibration files, or the caller's arguments.
 */
#include "src/FactoryCalibration/FactoryCalibrationBoards.h"

#include "src/Base/PluginOption.h"
#include "src/Base/VgCalibrationFileBase.h"
#include "src/Base/VgLogging.h"

#include "VekBase/File.h"

#include <cwchar>
#include <cwctype>

using Vek_1_1::String;

namespace FactoryCalibrationHelpers {

namespace {

bool endsInSeparator(const String& path)
{
    return !path.isEmpty() && (path.endsWith(String(L"/")) || path.endsWith(String(L"\\")));
}

// A folder's path; "." for the empty path of a file named without one.
String folderText(const Vek_1_1::Directory& folder)
{
    // Without the dot, an empty path plus "/Boards/" would point at the root of the drive instead
    // of the current folder.
    return folder.path().empty() ? String(L".") : String(folder.path().wstring());
}

// True when `pattern` holds exactly one integer conversion (flags, width
// and precision allowed) and nothing else but literal text and "%%".
bool oneIntegerConversion(const String& pattern)
{
    const std::wstring_view p = pattern.view();
    int conversions = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i] != L'%')
            continue;
        // Steps over the second sign of "%%", which prints a literal percent; a percent at the
        // very end falls through and is refused below.
        if (++i < p.size() && p[i] == L'%')
            continue;
        // wcschr also matches the terminating null of its list, so an embedded null has to be
        // excluded first.
        while (i < p.size() && p[i] != L'\0' && std::wcschr(L"-+ #0", p[i]) != nullptr)
            ++i;
        while (i < p.size() && (std::iswdigit(p[i]) || p[i] == L'.'))
            ++i;
        // Length modifiers and "*" are refused too, since the caller passes exactly one int:
        // "%02d" passes, "%ld" and "%*d" do not.
        if (i >= p.size() || p[i] == L'\0' || std::wcschr(L"diu", p[i]) == nullptr)
            return false;
        ++conversions;
    }
    return conversions == 1;
}

// One board loaded from `path`, or nothing (logged) when its file is not usable.
Vek_1_1::SmartPtr<ExtendedBoardDetector> loadBoard(const String& path)
{
    Vek_1_1::SmartPtr<ExtendedBoardDetector> board(new ExtendedBoardDetector());
    if (board->loadFromFile(path) != 0) {
        KYR_LOG(1, L" board file '%ls' is not usable: left out", path.c_str());
        return {};
    }
    return board;
}

// Empties both lists when the set holds more than one circle-grid board.
template <class... Lists>
void refuseSeveralGrids(int grids, Lists&... lists)
{
    if (grids < 2)
        return;
    KYR_LOG(1, L" multiple boards with circle grid pattern - not allowed ");
    (lists.clear(), ...);
}

} // namespace

void initBlobDetectorParams(Tamv6m2p4i30t0::VgOrvandineBlobDetector::Params& params)
{
    params.thresholdStep = 10;
    params.minThreshold = 10;
    params.maxThreshold = 220;
    params.minRepeatability = 2;
    params.minDistBetweenBlobs = static_cast<float>(pluginOption<double>(L"BlobDist"));
    params.filterByColor = true;
    params.blobColor = 0;
    params.minArea = 50.0f;
    params.maxArea = 10000.0f;
    params.minContrast = 60.0;
    params.whiteCircleId = pluginOption<int>(L"WhiteCircleID");
    params.blackCircleId = pluginOption<int>(L"BlackCircleID");
    params.codeReadRadii = 1;
    params.readCodes = true;
    params.scale = 1.0;
}

std::vector<String> loadBoards(BoardList& boards, const VgCalibrationFileBase& files)
{
    std::vector<String> paths;
    const String recording = pluginOption<String>(L"CameraCalibrationFile");
    String folder = recording.isEmpty() ? folderText(files.getInputPath())
                                        : folderText(Vek_1_1::File::fromString(recording).getDirectory());
    folder += String(L"/Boards/");
    KYR_LOG(1000, L" load boards from '%ls'", folder.c_str());
    const String override = pluginOption<String>(L"OverrideFactoryCalibrationBoards");
    if (!override.isEmpty()) {
        KYR_LOG(1000, L" boards folder overridden: '%ls'", override.c_str());
        // File names are joined on directly: an override "D:\set" would give "D:\setboard_01.cpd",
        // so it is refused rather than completed.
        if (!endsInSeparator(override)) {
            KYR_LOG(1, L" the boards folder '%ls' does not end in a path separator: no board loaded",
                    override.c_str());
            return paths;
        }
        folder = override;
    }
    // Collected apart from the caller's list, so a refused set leaves the boards that were already
    // in it untouched.
    BoardList found;
    int grids = 0;
    for (int n = kFirstBoardNumber; n <= kLastBoardNumber; ++n) {
        const Vek_1_1::File file = Vek_1_1::File::fromString(folder + String::format(L"board_%02d.cpd", n));
        if (!file.exists())
            continue;
        const auto board = loadBoard(String(file.path().wstring()));
        if (!board)
            continue;
        if (board->hasCircleGridMarker())
            ++grids;
        found.push_back(board);
        // Pushed together with the board, so index i of both lists means the same file even when
        // numbers are missing.
        paths.push_back(file.getFullPath());
    }
    refuseSeveralGrids(grids, found, paths);
    boards.insert(boards.end(), found.begin(), found.end());
    return paths;
}

BoardList loadBoards(const String& folder, const String& pattern)
{
    BoardList boards;
    // The pattern becomes a format string fed with one int, so a wrong conversion must be stopped
    // before the loop formats anything.
    if (!oneIntegerConversion(pattern)) {
        KYR_LOG(1, L" board file pattern '%ls' must hold exactly one integer conversion", pattern.c_str());
        return boards;
    }
    int grids = 0;
    for (int n = kFirstBoardNumber; n <= kLastBoardNumber; ++n) {
        const String path = folder + String::format(pattern.c_str(), n);
        KYR_LOG(1000, L"try to load board '%ls'", path.c_str());
        if (!Vek_1_1::File::fromString(path).exists())
            continue;
        const auto board = loadBoard(path);
        if (!board)
            continue;
        KYR_LOG(1000, L" use calibration board %ls", path.c_str());
        if (board->hasCircleGridMarker())
            ++grids;
        boards.push_back(board);
    }
    refuseSeveralGrids(grids, boards);
    return boards;
}

} // namespace FactoryCalibrationHelpers
