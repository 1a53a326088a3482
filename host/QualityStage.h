// The main job's last stage: the scanner, holding the calibration it made,
// scans the quality-check room (sim/calibration/QualityRoom.h) and the
// plug-in's final quality check ("KyrCmd:FinalQualityCheck") judges that
// scan. MainJob.cpp drives the plug-in (record, process, the command); this
// file holds what the stage needs beside: the room's path, the check's
// options and files, and reading the check's report back into the main
// job's report with the room's truth beside it.
//
// Units: metres in the world (sim/README.md: y down), millimetres where a
// name says so. Runs on the host's user-interface thread.
#pragma once

#include "sim/calibration/QualityRoom.h"
#include "sim/scanner/ScanTrajectory.h"
#include "sim/scoring/RunReport.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace KyrHost {

// The frames of the quality stage's path: with the frame that closes the
// loop within the check's 160 to 220.
inline constexpr int kQualityRoomFrames = 200;

// A closed hand-held path before the room: the scanner is held in four
// views in turn (the left wall, the back wall, the right wall, the floor),
// 1.0 to 1.3 m from the markers, turning about 45 degrees from one to the
// next; no fast swing. Each marker is seen in at least one view.
KyrSim::ScanPathConfig qualityRoomPath(int frames, std::uint64_t seed);

// The plug-in's start arguments the stage needs (before the user's), as the
// check's operator sets them: the serial number's prefix "1A" (no question)
// and no question about the network copy ("FQCAskForStore" false).
std::vector<std::string> qualityCheckStartArguments();

// What the check's stored report ("FQCReport.attr") says.
struct QualityCheckFigures {
    struct Pair {
        std::string from, to;
        double nominal = 0.0;                 // metres, the marker file's
        std::optional<double> measured;       // metres; empty: not measured (-1)
        bool success = false;
    };
    struct Plane {
        std::string name;
        double rmsMm = 0.0;
        int points = 0;
        bool success = false;
    };
    bool success = false;
    bool certificateX = false;                // "OrvandineX"
    std::string error;                        // "None" when passed
    std::string sensor;                       // the serial number
    int frames = 0;
    std::vector<Pair> pairs;
    std::vector<Plane> planes;
    int markers = 0;                          // markers reported
};

// Throws std::runtime_error when the file cannot be read.
QualityCheckFigures readQualityReport(const std::filesystem::path& attrFile);

// The report's section: the verdict, each pair's measured distance beside
// the printed room's (the truth) and the nominal one, each wall's plane RMS
// (the walls are exact planes: the truth is 0) and the frame count, with
// the tolerances as aims.
sim::ReportSection qualitySection(const QualityCheckFigures& figures, const sim::QualityRoom& printed,
                                  const sim::QualityToleranceValues& tolerances);

// The first page of `pdf` as a PNG picture `png` (pdftoppm); false when it
// could not be made.
bool writeFirstPagePicture(const std::filesystem::path& pdf, const std::filesystem::path& png);

} // namespace KyrHost
