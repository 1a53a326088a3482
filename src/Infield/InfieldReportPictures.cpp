/*
 * Turns number lists stored as text in the run's results into two plots that compare the
 * calibration before and after. addTo chooses the stages, seriesOf pairs a stage's distances with
 * one of its value lists, and listOf and numbers read those lists from the attributes. A missing
 * stage or attribute gives an empty series rather than an error, so a plot can still show the
 * other stage alone.
 */
#include "src/Infield/InfieldReportPictures.h"

#include "src/Calibration/ReportPictures.h"
#include "src/Calibration/ReportPlots.h"

#include <cstdlib>
#include <string>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::String;

namespace InfieldReportPictures {

namespace {

// The start calibration on the bright beams, measured over every view (the
// test of the start calibration may hold fewer).
constexpr const wchar_t* kBefore = L"Stats of original calibration with bright points.";
constexpr const wchar_t* kBeforeTest = L"Stats for test of original calibration";
// These texts are lookup names, so they must equal the labels the statistics were filed under,
// including the closing full stop that kBeforeTest lacks.
constexpr const wchar_t* kAfter = L"Stats at end of calibration.";

std::vector<double> listOf(const Tam::AttrContainer* stage, const wchar_t* name)
{
    if (!stage) return {};
    const Tam::Attribute* a = stage->findAttribute(String(name));
    return a ? numbers(a->getValueAsString().stringAnsi(), true) : std::vector<double>{};
}

// `y` over the view distances of one stage, `yScale` times.
ReportPlots::Series seriesOf(const Tam::AttrContainer* stage, const wchar_t* y, double yScale, const char* name,
                             const cv::Scalar& colour)
{
    ReportPlots::Series s{name, {}, colour, true};
    const std::vector<double> xs = listOf(stage, L"distances"), ys = listOf(stage, y);
    // Stops at the shorter list: five distances with four values give four points, and a missing
    // list gives none.
    for (std::size_t i = 0; i < xs.size() && i < ys.size(); ++i) s.points.push_back({xs[i], ys[i] * yScale});
    return s;
}

} // namespace

// strtod skips leading blanks itself; where no number starts, one character is stepped over, which
// is how braces and other separators drop out. Each round moves `p` forward, so the loop ends. "{
// 1 2  3 4 }" gives 1, 2, 3, 4.
std::vector<double> numbers(const std::string& text, bool counted)
{
    std::vector<double> out;
    const char* p = text.c_str();
    while (*p) {
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        if (end == p) {
            ++p;
            continue;
        }
        out.push_back(v);
        p = end;
    }
    // The leading count only shortens the list: "2 5 6 7" gives {5, 6}, while "4 5 6" keeps {5, 6}
    // because no values are made up.
    if (counted && !out.empty()) {
        const auto n = static_cast<std::size_t>(out.front());
        out.erase(out.begin());
        if (n < out.size()) out.resize(n);
    }
    return out;
}

int addTo(Tam::AttrContainer& results, const std::filesystem::path& folder, const std::string& stem)
{
    const Tam::AttrContainer* before = results.getField(String(kBefore));
    // The test's statistics stand in only when those over every view are absent; the two are not
    // mixed.
    if (!before) before = results.getField(String(kBeforeTest));
    const Tam::AttrContainer* after = results.getField(String(kAfter));
    if (!before && !after) return 0;
    int made = 0;
    // The factor 1000 turns metres into the millimetres named on the axis, so 0.0004 is drawn as
    // 0.4.
    const ReportPlots::Series planeBefore =
        seriesOf(before, L"planeRMS", 1000.0, "calibration at the start", ReportPlots::beforeColour());
    const ReportPlots::Series planeAfter =
        seriesOf(after, L"planeRMS", 1000.0, "calibration at the end", ReportPlots::afterColour());
    made += ReportPictures::add(results, L"planarity", folder, stem + "_planarity.png",
                                ReportPlots::seriesPlot({planeBefore, planeAfter},
                                                        "Board points about the board's plane (1 sigma) per view",
                                                        "view distance (m)", "spread (mm)"));
    // Projector errors are drawn as stored, in pixels, hence the factor 1.
    const ReportPlots::Series projBefore =
        seriesOf(before, L"meanProjRMS", 1.0, "calibration at the start", ReportPlots::beforeColour());
    const ReportPlots::Series projAfter =
        seriesOf(after, L"meanProjRMS", 1.0, "calibration at the end", ReportPlots::afterColour());
    made += ReportPictures::add(results, L"projector", folder, stem + "_projector.png",
                                ReportPlots::seriesPlot({projBefore, projAfter}, "Projector: mean error per view",
                                                        "view distance (m)", "error (px)"));
    return made;
}

} // namespace InfieldReportPictures
