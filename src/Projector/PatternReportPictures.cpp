/*
 * Turns a run's beam data into two plots and hands them to the running report. Both public
 * functions return early when no report runs, build their plot data and pass the drawn picture to
 * add(), which fetches the report again and takes the target folder from its file path.
 */
#include "src/Projector/PatternReportPictures.h"

#include "src/Base/VgCalibrationReport.h"
#include "src/Calibration/ReportPictures.h"
#include "src/Calibration/ReportPlots.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace Kyr::Projector::PatternPictures {

namespace fs = std::filesystem;

namespace {

void add(const wchar_t* key, const char* file, const cv::Mat& picture)
{
    const auto report = VgCalibrationReport::getService();
    if (!report) return;
    const fs::path folder = fs::path(report->reportFile().stringAnsi()).parent_path();
    ::ReportPictures::add(*report, key, folder, file, picture);
}

} // namespace

void addBeamResiduals(const std::vector<cv::Point2d>& design, const std::vector<cv::Point2d>& measured,
                      const std::vector<cv::Point2d>& corrected)
{
    if (!VgCalibrationReport::getService()) return;
    std::vector<ReportPlots::Residual> residuals;
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    // Entries are paired by index, so the shortest list ends the loop. The offset is measured
    // minus corrected, drawn at the uncorrected design position.
    for (std::size_t i = 0; i < design.size() && i < measured.size() && i < corrected.size(); ++i) {
        residuals.push_back({design[i], measured[i] - corrected[i]});
        x0 = std::min(x0, design[i].x), y0 = std::min(y0, design[i].y);
        x1 = std::max(x1, design[i].x), y1 = std::max(y1, design[i].y);
    }
    // Without residuals the bounds are still infinite, so a unit square stands in.
    const cv::Rect2d area = residuals.empty() ? cv::Rect2d(0, 0, 1, 1) : cv::Rect2d(x0, y0, x1 - x0, y1 - y0);
    add(L"beamResiduals", "beamResiduals.png",
        ReportPlots::residualField(area, residuals, 0.0,
                                   "Beam table: measured beams after the compensation", "px"));
}

void addBeamLineDistances(const std::vector<double>& distances, double cut)
{
    if (!VgCalibrationReport::getService()) return;
    // A histogram of the distances in millimetres, 0.005 mm bins up to the largest.
    double top = 0.0;
    for (double d : distances) top = std::max(top, d * 1000.0);
    // The width grows in 0.005 mm steps to keep the count near 40: a largest distance of 0.91 mm
    // gives 0.025 mm bins, 38 of them.
    const double bin = std::max(0.005, std::ceil(top / 40.0 / 0.005) * 0.005);
    const int bins = std::max(1, static_cast<int>(std::ceil(top / bin)) + 1);
    std::vector<int> counts(static_cast<std::size_t>(bins), 0);
    for (double d : distances)
        ++counts[static_cast<std::size_t>(std::clamp(static_cast<int>(d * 1000.0 / bin), 0, bins - 1))];
    ReportPlots::Series kept{"beams kept", {}, ReportPlots::afterColour(), true};
    ReportPlots::Series dropped{"beams beyond 1.5 sigma", {}, ReportPlots::beforeColour(), true};
    for (int b = 0; b < bins; ++b) {
        // A bin goes whole to one series by its centre: with 0.025 mm bins and a 0.29 mm cut, bin
        // 11 (centre 0.2875) counts as kept, even for a beam at 0.295.
        const double centre = (b + 0.5) * bin;
        (centre <= cut * 1000.0 ? kept : dropped).points.push_back({centre, static_cast<double>(counts[static_cast<std::size_t>(b)])});
    }
    add(L"beamLines", "beamLines.png",
        ReportPlots::seriesPlot({kept, dropped}, "Beam lines: distance from the projector centre",
                                "distance (mm)", "beams"));
}

} // namespace Kyr::Projector::PatternPictures
