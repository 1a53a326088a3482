/*
 * Supplies the quality stage with its scan path and start arguments, and carries the check's
 * stored report into the main job's report. The report file is first flattened into plain figures,
 * with absent entries turned into defaults, and those figures are then set beside the printed
 * room's geometry and the tolerances. The two steps share no state beyond the figures, so
 * formatting never touches the attribute tree.
 */
#include "QualityStage.h"

#include "KyrFile/KyrFile.h"
#include "Shell/Process.h"
#include "TamLib/Attr.h"
#include "TamLib/AttrContainer.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace KyrHost {

namespace {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

// The views the path holds, in the loop's order: the scanner's centre and
// the point it looks at (world, metres), 1.0 to 1.3 m from the markers it
// sees, each turned about 45 degrees from the one before: the left wall (and
// the back wall's left edge) from the room's right, the back wall, the right
// wall from the left, the floor and the back wall's lower edge from above.
struct HeldView {
    Eigen::Vector3d centre, target;
};
// With y down and z ahead, the first view looks along (-0.75, 0.3, 0.7), about 47 degrees to the
// left, and the second along (0, 0.15, 1.05), straight ahead. Changing a point changes both the
// distance to the markers and the turn to its neighbours.
const HeldView kViews[] = {
    {{0.3, -0.2, -0.35}, {-0.45, 0.1, 0.35}},
    {{0.0, -0.15, -0.45}, {0.0, 0.0, 0.6}},
    {{-0.3, -0.2, -0.35}, {0.45, 0.1, 0.35}},
    {{0.0, -0.3, -0.4}, {0.0, 0.25, 0.45}},
};

// An attribute that is not found as a string reads as empty text, so a flag compared with "true"
// then counts as false.
std::string text(const Tam::AttrContainer& c, const char* key)
{
    const auto* a = c.findAttr<Tam::Attr<String>>(String(key));
    return a ? a->value().stringAnsi() : std::string();
}

// Tries the numeric types in turn, so callers need not know which one the report used; the empty
// answer lets each caller pick its own fallback.
std::optional<double> number(const Tam::AttrContainer& c, const char* key)
{
    if (const auto* d = c.findAttr<Tam::Attr<double>>(String(key))) return d->value();
    if (const auto* i = c.findAttr<Tam::Attr<int>>(String(key))) return i->value();
    if (const auto* u = c.findAttr<Tam::Attr<unsigned int>>(String(key))) return u->value();
    return std::nullopt;
}

// The numbered entries of a container, in order: "<name>", "<name>1", ...
// from `first` 0, "<name>1", "<name>2", ... from 1.
std::vector<const Tam::AttrContainer*> entries(const Tam::AttrContainer* c, const std::string& name, int first = 0)
{
    std::vector<const Tam::AttrContainer*> found;
    if (!c) return found;
    // Counting ends at the first missing number: with "Plane1" and "Plane3" but no "Plane2", only
    // "Plane1" is found.
    for (int n = first;; ++n) {
        const Tam::AttrContainer* e = c->getField(String::fromUtf8(n == 0 ? name : name + std::to_string(n)));
        if (!e) return found;
        found.push_back(e);
    }
}

// Patterns may use up to three conversions, all for doubles, so counts go through "%.0f". Surplus
// arguments are ignored, and text beyond 159 characters is cut.
std::string format(const char* pattern, double a, double b = 0.0, double c = 0.0)
{
    char line[160];
    std::snprintf(line, sizeof line, pattern, a, b, c);
    return line;
}

// The code of "Marker_001234"; -1 for another name.
int markerCode(const std::string& name)
{
    // "%d" reads decimal despite leading zeros, so "Marker_001234" gives 1234.
    int code = -1;
    return std::sscanf(name.c_str(), "Marker_%d", &code) == 1 ? code : -1;
}

} // namespace

// Spreads the four views evenly over the closed loop, as fractions of its length: 0.125, 0.375,
// 0.625 and 0.875. With two control points for each view, a control point lasts an eighth of the
// loop's duration.
KyrSim::ScanPathConfig qualityRoomPath(int frames, std::uint64_t seed)
{
    KyrSim::ScanPathConfig c;
    c.frames = frames;
    c.seed = seed;
    c.swingDeg = 0.0;
    constexpr std::size_t views = std::size(kViews);
    // Each view holds two control points: the path's points are all views.
    c.secondsPerControlPoint = frames / c.framesPerSecond / (2.0 * views);
    // The loop starts between two views, while the scanner moves (the 3-D start needs motion).
    for (std::size_t i = 0; i < views; ++i)
        c.views.push_back({kViews[i].centre, kViews[i].target, (static_cast<double>(i) + 0.5) / views});
    return c;
}

std::vector<std::string> qualityCheckStartArguments() { return {"-FQCPrefix=1A", "-FQCAskForStore=false"}; }

// Only an unreadable file throws; a missing attribute falls back to empty text, false, zero, an
// empty optional or NAN, depending on the field.
QualityCheckFigures readQualityReport(const std::filesystem::path& attrFile)
{
    SmartPtr<Tam::AttrContainer> root(new Tam::AttrContainer());
    root->init(Tam::CreateType::Default, nullptr);
    std::string message;
    if (KyrFile::read(*root, String(attrFile.wstring()), &message) != 0)
        throw std::runtime_error("cannot read the quality check's report " + attrFile.string() + ": " + message);
    QualityCheckFigures f;
    f.success = text(*root, "Success") == "true";
    f.certificateX = text(*root, "OrvandineX") == "true";
    f.error = text(*root, "Error");
    f.sensor = text(*root, "Sensor");
    f.frames = static_cast<int>(number(*root, "Frames").value_or(0.0));
    for (const Tam::AttrContainer* e : entries(root->getField(String(L"MarkerDistances")), "MarkerDistance")) {
        QualityCheckFigures::Pair p{text(*e, "From"), text(*e, "To"), number(*e, "NominalValue-m").value_or(0.0), {},
                                    text(*e, "Success") == "true"};
        const std::optional<double> measured = number(*e, "Measurement-m");
        // A negative distance marks a pair that was not measured, so -1 leaves `measured` empty
        // instead of becoming an error of over a metre.
        if (measured && *measured >= 0.0) p.measured = measured;
        f.pairs.push_back(p);
    }
    // Planes sit directly in the root and count from 1, unlike the distances and markers. A
    // missing RMS becomes NAN, as 0 would read as a perfect plane.
    for (const Tam::AttrContainer* e : entries(root.get(), "Plane", 1))
        f.planes.push_back({text(*e, "PlaneName"), number(*e, "PlaneRMS-mm").value_or(NAN),
                            static_cast<int>(number(*e, "PointsCount").value_or(0.0)), text(*e, "Success") == "true"});
    f.markers = static_cast<int>(entries(root->getField(String(L"Markers")), "Marker").size());
    return f;
}

// Builds rows of name, value and aim. Distances and tolerances arrive in metres and are scaled to
// millimetres here, while the plane RMS already is in millimetres.
sim::ReportSection qualitySection(const QualityCheckFigures& f, const sim::QualityRoom& printed,
                                  const sim::QualityToleranceValues& t)
{
    sim::ReportSection s;
    s.title = "Final quality check (the quality room scanned with the calibration the scanner holds)";
    const std::string verdict = f.success ? (f.certificateX ? "passed: certificate and X certificate"
                                                            : "passed: certificate")
                                          : "failed: no certificate (" + f.error + ")";
    s.rows.push_back({"verdict", verdict, "passed"});
    s.rows.push_back({"serial number", f.sensor, ""});
    for (const QualityCheckFigures::Pair& p : f.pairs) {
        const std::string name = "distance " + p.from + " - " + p.to;
        const int from = markerCode(p.from), to = markerCode(p.to);
        std::optional<double> truth;
        // A marker the room does not have ends in the catch, which leaves `truth` empty; the row
        // then says "not printed" and the report goes on.
        try {
            truth = cv::norm(printed.markerCentre(from) - printed.markerCentre(to));
        } catch (const std::out_of_range&) {
        }
        std::string value = "not measured";
        if (p.measured) {
            // For example, 1.00012 m measured against 1.00000 m nominal gives "+0.120 mm from
            // nominal"; the sign tells too long from too short.
            value = format("%.5f m: %+.3f mm from nominal", *p.measured, (*p.measured - p.nominal) * 1000.0);
            if (truth) value += format(", %+.3f mm from the printed distance", (*p.measured - *truth) * 1000.0);
        }
        value += format(" (nominal %.5f m", p.nominal) +
                 (truth ? format(", printed %.5f m)", *truth) : std::string(", not printed)"));
        s.rows.push_back({name, value + (p.success ? "" : ", failed"),
                          format("|error| <= %.1f mm (X: %.1f mm)", t.maxDistError * 1000.0, t.maxDistErrorOVX * 1000.0)});
    }
    for (const QualityCheckFigures::Plane& p : f.planes)
        s.rows.push_back({"plane RMS " + p.name,
                          format("%.3f mm over %.0f points (truth: a plane, 0 mm)", p.rmsMm, p.points) +
                              (p.success ? "" : ", failed"),
                          format("<= %.1f mm, >= %.0f points", t.maxRMSPlane * 1000.0, t.pointsCountMin)});
    s.rows.push_back({"frames", std::to_string(f.frames), std::to_string(t.minFrames) + " to " + std::to_string(t.maxFrames)});
    s.rows.push_back({"markers measured", std::to_string(f.markers) + " of " + std::to_string(printed.scene.markers().size()),
                      ""});
    return s;
}

bool writeFirstPagePicture(const std::filesystem::path& pdf, const std::filesystem::path& png)
{
    // pdftoppm adds the extension itself.
    std::filesystem::path base = png;
    // For "page.png" the tool gets "page" and adds ".png"; "-singlefile" keeps it from adding a
    // page number too. `png` must therefore end in ".png", or the check below looks for another
    // name.
    base.replace_extension();
    const Shell::RunResult run = Shell::run("/usr/bin/pdftoppm", {"-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile",
                                                                  pdf.string(), base.string()});
    std::error_code ec;
    return run.succeeded() && std::filesystem::is_regular_file(png, ec);
}

} // namespace KyrHost
