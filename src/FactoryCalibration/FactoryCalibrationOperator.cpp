/*
 * Sets up the operator's progress controls and draws the position chart. The chart is drawn from
 * two fixed tables, the board bars and the labels, and the position index is mapped to the label
 * that gets a circle. Each drawing starts from a black image, so nothing carries over between
 * calls.
 */
#include "src/FactoryCalibration/FactoryCalibrationOperator.h"

#include "src/Base/ProgressChannel.h"

#include <opencv2/imgproc.hpp>

namespace FactoryCalibrationOperator {

namespace {

const cv::Scalar kRed(0, 0, 255), kMagenta(255, 0, 255), kYellow(0, 255, 255), kWhite(255, 255, 255),
    kBlue(255, 0, 0);

// The five board bars: three along the top, two down the right side.
const std::array<std::pair<cv::Point, cv::Point>, 5> kBoardBars{{
    {{280, 50}, {430, 50}},
    {{440, 50}, {590, 50}},
    {{600, 50}, {750, 50}},
    {{760, 60}, {760, 210}},
    {{760, 220}, {760, 370}},
}};

} // namespace

std::vector<ProgressControlDesc> factoryCalibrationControls()
{
    return {
        ProgressControlDesc{Vek_1_1::String(L"Kyr:ToggleView"), kF11BitmapId, 72, -1},
        ProgressControlDesc{Vek_1_1::String(L"Kyr::CalibrateStop"), kStopBitmapId, 136, -1},
        ProgressControlDesc{Vek_1_1::String(L""), 0, 12, -1},
    };
}

const std::array<ChartLabel, 9>& chartLabels()
{
    static const std::array<ChartLabel, 9> labels{{
        {"A", {300, 200}, kRed},
        {"B", {400, 350}, kRed},
        {"C", {600, 400}, kRed},
        {"d", {300, 500}, kMagenta},
        {"e", {500, 500}, kMagenta},
        {"f", {700, 500}, kMagenta},
        {"h", {350, 200}, kYellow},
        {"i", {450, 300}, kYellow},
        {"j", {550, 350}, kYellow},
    }};
    return labels;
}

int chartMarkedLabel(int n)
{
    if (n < 0)
        return -1;
    // The first nine indices run three times through labels 0 to 2, the later ones once through 3
    // to 8: n = 4 gives 1 (B), n = 9 gives 3 (d), n = 14 gives 8 (j), and n = 15 gives 9, so no
    // circle.
    const int k = n <= 8 ? n % 3 : n - 6;
    return k < 9 ? k : -1;
}

} // namespace FactoryCalibrationOperator

void configureFactoryCalibrationProgress()
{
    removeProgressControls();
    configureProgress(FactoryCalibrationOperator::factoryCalibrationControls());
    updateProgressStatus();
}

void drawFactoryCalibrationChart(cv::Mat& chart, int n)
{
    using namespace FactoryCalibrationOperator;
    chart = cv::Mat::zeros(kChartRows, kChartCols, CV_8UC3);
    cv::putText(chart, "Orvandine Factory Calibration", {15, 30}, cv::FONT_HERSHEY_SIMPLEX, 1.0, kWhite, 1, cv::LINE_8);
    for (const auto& [from, to] : kBoardBars)
        cv::line(chart, from, to, kBlue, 5, cv::LINE_AA);
    for (const ChartLabel& label : chartLabels())
        cv::putText(chart, label.text, label.origin, cv::FONT_HERSHEY_SIMPLEX, 1.0, label.colour, 3, cv::LINE_8);
    const int k = chartMarkedLabel(n);
    if (k >= 0) {
        const cv::Point o = chartLabels()[static_cast<std::size_t>(k)].origin;
        // The origin is the text's bottom left corner, so the shift of 7 right and 10 up roughly
        // centres the circle on the letter: A at (300, 200) gets (307, 190).
        cv::circle(chart, {o.x + 7, o.y - 10}, 25, kWhite, 3, cv::LINE_AA);
    }
}
