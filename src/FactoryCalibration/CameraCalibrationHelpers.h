// Small operations around the factory camera calibration's capture: the
// operator's status line, the F11 view request, the refusal of a repeated
// board pose, the board data's age check and the grid numbering of circle
// markers.
//
// Units: board poses in the board file's units (metres) and radians of the
// rotation vector; marker centres in pixels. Everything runs on the
// calibration's worker thread except useFrameCB, which runs where the
// command dispatcher fires "Kyr:ToggleView" and only sets the device's
// atomic use-frame flag. Nothing here throws on its own.
#pragma once

#include "src/Base/LocalTime.h"

#include "VekBase/String.h"
#include "VekCamCal/CircularMarker.h"

#include <opencv2/core.hpp>

#include <vector>

namespace FactoryCalib {

// Posts "message: Frame <done>/<total>\n<text>" to the progress channel's
// status line (which appends one blank) and logs it at level 5.
void updateCamCalibMessage(const Vek_1_1::String& text, int done, int total);

// The handler of "Kyr:ToggleView" during a capture; `device` is the
// VgOrvandine given at registration. Logs " Button pressed - use frame"
// (level 5) and sets the device's use-frame flag.
void useFrameCB(int command, void* device);

// The board poses accepted so far in one run (translation and rotation
// vectors of one camera's views, in view order).
struct UniquePoses {
    std::vector<cv::Mat> positions;
    std::vector<cv::Mat> rotations;

    // Whether a stored pose lies within 0.01 of both vectors (L2 norm of the
    // differences, both strictly below 0.01); logs "Posnorm=%f Rotnorm=%f"
    // per stored pose at level 1000. A vector of another shape than the
    // stored one never matches it.
    bool isPosRotDuplicate(cv::Mat position, cv::Mat rotation) const;
    // False, storing nothing, for a duplicate; otherwise stores the pose
    // (the matrices as given) and returns true.
    bool addPose(cv::Mat position, cv::Mat rotation);
};

// Checks the "creation_date" (month/day/two-digit year from 2000, "%d/%d/%d")
// of the board calibration file against `clock` in the local time zone: a
// missing or unreadable date, or data older than 93 days (8035200 s), is
// shown in a message box and logged at level 5. Only informs.
void readDateFromCalibParams(const Vek_1_1::String& calibrationParameterFile,
                             const KyrTime::WallClock& clock = KyrTime::systemClock());
// The three texts it shows (the file name or the date text inserted).
Vek_1_1::String missingBoardDateText(const Vek_1_1::String& file);
Vek_1_1::String unreadableBoardDateText(const Vek_1_1::String& file);
Vek_1_1::String oldBoardDateText(const Vek_1_1::String& date);

// Numbers the markers of one view that form the 4 x 5 asymmetric circle
// grid 101 ... 120 in grid order (a marker within 0.01 px of grid centre j
// gets 101 + j; the later centre wins). False, nothing changed, when
// OpenCV's grid finder does not find the grid among the markers.
bool assignGridMarkerIds(std::vector<Tamv6m2p4i30t0::CircularMarker>& markers);

} // namespace FactoryCalib
