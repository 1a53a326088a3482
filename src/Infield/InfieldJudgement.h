// Whether an analysis of an in-field capture can judge a calibration, and
// whether the calibration it measured stays within the evaluation's limits.
// Stateless; callable from any thread. Units: metres (the board's).
#pragma once

#include "src/Infield/InFieldCalibrationData.h"
#include "src/Infield/InFieldCalibrationReliability.h"

#include <string>

namespace KyrInfield {

// The evaluation's limit on plane deviations and distances: 1.5 mm.
constexpr double kJudgementLimit = 0.0015;

// True when `a` exceeds a limit: a frame's plane deviation, the mean distance
// to the board plus or minus two of its deviations, or a measured marker
// pair's mean distance plus or minus two deviations against its nominal
// distance (pairs no frame measured are left out).
bool exceedsLimits(const InFieldCalibrationReliability::AnalysisResults& a);

// What is missing for `triangulated` (the frames of `captured` triangulated
// again with one calibration; frames with fewer than kMinOnBoardPoints dots
// on the board are left out of it) to judge that calibration: an empty text
// when every captured frame is there; otherwise why not, in words: no frames
// captured, or how many frames kept too few correspondences.
std::wstring missingForJudgement(const InFieldCalibrationDataAll& captured, const InFieldCalibrationDataAll& triangulated);

} // namespace KyrInfield
