/*
 * Reduces a scoring report to a map of named figures, carries that map through a small CSV file,
 * and sets two such maps side by side as a report section. The figure names are the keys that tie
 * this together: scanFigures writes them, the CSV keeps them, and comparisonSection looks them up
 * through kFigures. A name changed in one place alone turns its row into "not run".
 */
#include "ScanComparison.h"

#include "CalibrationFigures.h"

#include <fstream>
#include <sstream>

namespace KyrHost {

namespace {

// In the report's order, with the aim of the made calibration's run.
const std::pair<const char*, const char*> kFigures[] = {
    {"ATE RMS (mm)", ""},
    {"ATE (% of the path)", ""},
    {"loop error (mm)", ""},
    {"points RMS (mm)", "within 10 % of the true calibration's"},
    {"points p95 (mm)", ""},
    {"points shape RMS (mm)", ""},
    {"ring markers found", ""},
    {"ring-marker error RMS (mm)", ""},
    {"colour error RMS (0..255)", "within 10 % of the true calibration's"},
    {"colour error as the camera sees it RMS (0..255)", ""},
    {"colour gain (1 is true brightness)", ""},
};

} // namespace

ScanFigures scanFigures(const sim::RunReport& r)
{
    ScanFigures f;
    const sim::TrajectoryFigures& t = r.trajectory;
    // Lengths come in metres and go out in millimetres: 0.0123 becomes 12.3. Percentages, colours
    // and counts are not scaled.
    if (t.ate) f["ATE RMS (mm)"] = t.ate->rmse * 1e3;
    if (t.atePercent) f["ATE (% of the path)"] = *t.atePercent;
    if (t.loopError) f["loop error (mm)"] = *t.loopError * 1e3;
    if (r.cloud && r.cloud->distance) f["points RMS (mm)"] = r.cloud->distance->rmse * 1e3;
    if (r.cloud && r.cloud->p95) f["points p95 (mm)"] = *r.cloud->p95 * 1e3;
    if (r.cloudShape) f["points shape RMS (mm)"] = r.cloudShape->rmse * 1e3;
    if (r.cloud && r.cloud->colour) f["colour error RMS (0..255)"] = r.cloud->colour->rmse;
    if (r.cloud && r.cloud->seenColour) f["colour error as the camera sees it RMS (0..255)"] = r.cloud->seenColour->rmse;
    if (r.cloud && r.cloud->colourGain) f["colour gain (1 is true brightness)"] = *r.cloud->colourGain;
    if (r.markers) {
        f["ring markers found"] = static_cast<double>(r.markers->error.count);
        // A count of 0 is still a figure, but the error has nothing to average then and is left
        // out.
        if (r.markers->error.count) f["ring-marker error RMS (mm)"] = r.markers->error.rmse * 1e3;
    }
    return f;
}

std::string scanFiguresCsv(const ScanFigures& figures)
{
    std::ostringstream out;
    out << "figure,value\n";
    for (const auto& [name, value] : figures) out << name << ',' << fixed(value, 6) << '\n';
    return out.str();
}

ScanFigures readScanFigures(const std::filesystem::path& file)
{
    ScanFigures f;
    std::ifstream in(file);
    std::string line;
    std::getline(in, line); // the header
    while (std::getline(in, line)) {
        // The split is at the last comma, so a name may hold commas itself.
        const std::size_t comma = line.rfind(',');
        if (comma == std::string::npos) continue;
        try {
            // C++17 evaluates the right side first, so a value that stod rejects adds no entry and
            // only that line is lost.
            f[line.substr(0, comma)] = std::stod(line.substr(comma + 1));
        } catch (const std::exception&) {
        }
    }
    return f;
}

sim::ReportSection comparisonSection(const ScanFigures& made, const ScanFigures& truth)
{
    sim::ReportSection s;
    s.title = "Scan: the made calibration beside the true one (same seed)";
    const auto text = [](const ScanFigures& f, const char* name) {
        const auto v = f.find(name);
        return v == f.end() ? std::string("not run") : fixed(v->second, 3);
    };
    for (const auto& [name, aim] : kFigures) {
        std::string value = text(made, name) + " made, " + text(truth, name) + " true";
        // The change needs both figures and a true value other than 0 to divide by: 12.1 made
        // against 11.0 true gives 10.0 %.
        const auto m = made.find(name), t = truth.find(name);
        if (m != made.end() && t != truth.end() && t->second != 0.0)
            value += " (" + fixed((m->second / t->second - 1.0) * 100.0, 1) + " %)";
        s.rows.push_back({name, value, aim});
    }
    return s;
}

} // namespace KyrHost
