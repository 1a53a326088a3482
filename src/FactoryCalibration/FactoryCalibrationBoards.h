// The factory calibration's boards and circle-blob detector settings.
//
// Board files "board_%02d.cpd" for the numbers 1 to 98 (never 99 or more),
// in the station's board folder: beside the recording named by the option
// "CameraCalibrationFile" ("<its folder>/Boards/"), else in the calibration
// input folder ("<input>/Boards/"); the option
// "OverrideFactoryCalibrationBoards" replaces that folder exactly as
// written (file names are appended to it with no separator).
//
// A set holds at most one circle-grid board: two or more empty the lists.
// A board file that cannot be read (or has too few identifiable markers)
// is left out, logged; a board without markers would otherwise become a
// reference board with nothing to see.
//
// Threads: the capture loop's; the options are read (and created with
// their defaults) in the plug-in's options.
#pragma once

#include "src/Calibration/ExtendedBoardDetector.h"

#include "VekBase/SmartPtr.h"
#include "VekBase/String.h"
#include "VekCamCal/VgOrvandineBlobDetector.h"

#include <vector>

class VgCalibrationFileBase;

namespace FactoryCalibrationHelpers {

using BoardList = std::vector<Vek_1_1::SmartPtr<ExtendedBoardDetector>>;

constexpr int kFirstBoardNumber = 1, kLastBoardNumber = 98;

// Sets the detector fields of the factory run on a record that holds the
// library's defaults: thresholds 10 to 220 in steps of 10, repeatability
// 2, minimum distance "BlobDist" (1.0), dark blobs, area 50 to 10000,
// contrast 60, circle ids "WhiteCircleID" (0) and "BlackCircleID" (1),
// one code-read radius, codes read, scale 1. Every other field is kept.
void initBlobDetectorParams(Tamv6m2p4i30t0::VgOrvandineBlobDetector::Params& params);

// Appends the station's boards to `boards` (ascending board number) and
// returns their files' full paths in the same order; both empty (logged)
// for two circle-grid boards or an override folder that does not end in a
// path separator.
std::vector<Vek_1_1::String> loadBoards(BoardList& boards, const VgCalibrationFileBase& files);

// The boards in `folder` under the names `pattern` gives for 1 to 98
// (printf-style, exactly one integer conversion such as "%02d"; another
// pattern is refused, logged, with an empty result). The folder and the
// name are joined as they are.
BoardList loadBoards(const Vek_1_1::String& folder, const Vek_1_1::String& pattern);

} // namespace FactoryCalibrationHelpers
