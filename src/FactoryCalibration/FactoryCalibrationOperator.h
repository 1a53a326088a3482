// What the operator of a factory multi-board calibration sees over the
// host's live view: the F11 button on the left, the stop button on the
// right and the progress display in the middle, and the position chart
// beside the camera images (where the boards stand, nine scanner positions
// and the one for the next picture set circled).
//
// Threads: both run on the capture loop's thread; the progress channel
// creates the controls on the user-interface thread (ProgressChannel.h).
#pragma once

#include "src/Base/ProgressControls.h"

#include <array>
#include <vector>

#include <opencv2/core.hpp>

namespace FactoryCalibrationOperator {

constexpr unsigned kF11BitmapId = 2049;   // IDB_TP_F11
constexpr unsigned kStopBitmapId = 36930; // IDC_TP_STOP

// The three controls in creation order: "Kyr:ToggleView" (placement 72),
// "Kyr::CalibrateStop" (136), the progress display (12); default opacity.
std::vector<ProgressControlDesc> factoryCalibrationControls();

struct ChartLabel {
    const char* text;
    cv::Point origin; // text origin (bottom left), pixels
    cv::Scalar colour; // B, G, R
};
constexpr int kChartRows = 600, kChartCols = 800;
// The nine positions A, B, C, d, e, f, h, i, j in index order.
const std::array<ChartLabel, 9>& chartLabels();
// The label circled at position index n (positions taken so far): n mod 3
// up to 8, then n - 6; -1 (no circle) from 15 on and for negative n.
int chartMarkedLabel(int n);

} // namespace FactoryCalibrationOperator

// Replaces the progress controls by the factory calibration's three and has
// them created. Does nothing while the option "UnitTests" is set.
void configureFactoryCalibrationProgress();

// Draws the 800 x 600 BGR position chart for position index n into `chart`
// (whatever it held is replaced).
void drawFactoryCalibrationChart(cv::Mat& chart, int n);
