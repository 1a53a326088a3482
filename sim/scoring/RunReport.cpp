/*
 * Turns the figures of a run into a plain text, an HTML page, an SVG plot and a CSV table, each
 * returned as a string; writing them to disk is left to the caller. The text and the page take the
 * scan's rows from one shared list, so a figure added there appears in both. Numbers become
 * strings while that list is built, and the HTML side escapes them afterwards. The plot is made
 * separately and handed to the page as finished markup.
 */
#include "sim/scoring/RunReport.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <sstream>

namespace sim {

namespace {

// The pattern must take exactly one double. Text beyond 63 characters is cut off, not written past
// the buffer.
std::string format(const char* pattern, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// Takes metres, the unit of the scores: 0.0005 becomes "0.500". The unit itself stands in the
// row's name.
std::string mm(double metres) { return format("%.3f", metres * 1000.0); }

struct Line {
    std::string name, value, aim;
};

// The shares are fractions and are shown as percentages, so 0.25 prints as "25.00 %". Without
// figures the row stays in the report and gives the reason, and its aim then carries the units
// that the row name otherwise holds.
Line normalLine(const std::optional<NormalFigures>& n)
{
    if (!n) return {"normals against the surfaces", "not run: the cloud has no normals", "median <= 3 deg, < 1 % flipped"};
    return {"normals against the surfaces (deg)",
            "median " + format("%.2f", n->medianDegrees) + ", p95 " + format("%.1f", n->p95Degrees) + ", " +
                format("%.2f", 100.0 * n->beyond30Share) + " % over 30, " + format("%.2f", 100.0 * n->flippedShare) +
                " % flipped",
            "median <= 3, < 1 % flipped"};
}

// Builds the rows in the order they are shown. An empty aim means the figure has no target: the
// text then leaves out the bracket, while the HTML keeps an empty cell. The aims are only printed,
// no figure is compared with them here.
std::vector<Line> figureLines(const RunReport& r)
{
    const TrajectoryFigures& t = r.trajectory;
    std::vector<Line> lines;
    lines.push_back({"frames delivered by the scanner", std::to_string(t.trueFrames), ""});
    lines.push_back({"frames in the sequence", std::to_string(t.frames), ""});
    lines.push_back({"key frames", std::to_string(t.keyFrames), ""});
    lines.push_back({"tracked fraction", format("%.3f", t.trackedFraction), ""});
    lines.push_back({"true path length (m)", format("%.3f", t.pathLength), ""});
    // scoreTrajectory fills these figures together, and only from three paired poses on; otherwise
    // trajectoryNote has to give the reason.
    if (t.ate) {
        lines.push_back({"ATE RMS (mm)", mm(t.ate->rmse) + " (max " + mm(t.ate->max) + ")", ""});
        // The percentage is missing on its own when the true path has no length to divide by.
        lines.push_back({"ATE (% of path)", t.atePercent ? format("%.4f", *t.atePercent) : "not run: no path", "<= 0.2"});
        if (t.aheadError)
            lines.push_back({"pose error 1 m ahead of the camera, RMS (mm)",
                             mm(t.aheadError->rmse) + " (max " + mm(t.aheadError->max) + ")", ""});
    } else {
        lines.push_back({"ATE", "not run: " + r.trajectoryNote, "<= 0.2 % of path"});
    }
    lines.push_back({"end-to-start loop error (mm)", t.loopError ? mm(*t.loopError) : "not run: " + r.trajectoryNote,
                     "<= 1"});
    // The optionals inside the cloud figures are tested one by one, since a cloud can have points
    // yet none near a surface, or no colours.
    if (r.cloud) {
        const CloudFigures& c = *r.cloud;
        lines.push_back({"cloud points", std::to_string(c.points), ""});
        lines.push_back({"point-to-surface RMS, placed by the pose alignment (mm)",
                         c.distance ? mm(c.distance->rmse) : "not run: no points", "<= 0.5"});
        lines.push_back({"point-to-surface p95 (mm)", c.p95 ? mm(*c.p95) : "not run: no points", ""});
        lines.push_back({"point-to-surface RMS, fitted to the true surfaces: the shape (mm)",
                         r.cloudShape ? mm(r.cloudShape->rmse) : "not run: no points", ""});
        lines.push_back({"point-to-surface RMS, placed at the first frame's true pose (mm)",
                         r.cloudAnchored ? mm(r.cloudAnchored->rmse) : "not run: no points", ""});
        lines.push_back({"stray points left", std::to_string(c.strays), ""});
        lines.push_back({"colour error, mean per channel (0..255)",
                         c.colour ? format("%.1f", c.colour->mean) : "not run: no coloured points", ""});
        lines.push_back({"colour error against what the camera sees (the texture at its pixel footprint)",
                         c.seenColour ? format("%.1f", c.seenColour->mean) : "not run: no coloured points", ""});
        lines.push_back(normalLine(r.normals));
    } else {
        lines.push_back({"point cloud", "not run: " + r.cloudNote, ""});
    }
    if (r.markers) {
        const MarkerScore& m = *r.markers;
        // The aim is the number of markers that should be found, found plus missing: 10 found and
        // 2 missing give "all 12". Unknown ones do not raise it.
        lines.push_back({"ring markers found", std::to_string(m.error.count) + " (missing " + std::to_string(m.missing.size()) +
                                                   ", unknown " + std::to_string(m.unknown.size()) + ")",
                         "all " + std::to_string(m.error.count + m.missing.size())});
        // With no marker found there is no error to average, so the rows are left out instead of
        // showing 0.
        if (m.error.count > 0) {
            lines.push_back({"marker 3-D error RMS, placed by the pose alignment (mm)", mm(m.error.rmse), ""});
            if (r.markersShape && r.markersShape->error.count > 0)
                lines.push_back({"marker 3-D error RMS, placed by the shape fit (mm)", mm(r.markersShape->error.rmse), ""});
            if (r.markersAnchored && r.markersAnchored->error.count > 0)
                lines.push_back({"marker 3-D error RMS, placed at the first frame's true pose (mm)",
                                 mm(r.markersAnchored->error.rmse), ""});
        }
    } else {
        lines.push_back({"ring markers", "not run: " + r.markersNote, ""});
    }
    // minmax_element returns end iterators for an empty list, which must not be dereferenced.
    if (!r.irExposuresMs.empty()) {
        const auto [lo, hi] = std::minmax_element(r.irExposuresMs.begin(), r.irExposuresMs.end());
        lines.push_back({"infrared exposure (ms)", format("%.2f", *lo) + " to " + format("%.2f", *hi), ""});
    }
    return lines;
}

// Joins time and note according to whether the stage ran: 12.3 seconds with the note "40 frames"
// gives "12.3 s, 40 frames", and no time with the note "no device" gives "not run: no device".
std::string stageValue(const StageTime& s)
{
    std::string v = s.seconds ? format("%.1f s", *s.seconds) : "not run";
    if (!s.note.empty()) v += (s.seconds ? ", " : ": ") + s.note;
    return v;
}

// Works character by character on the input, so the "&" of an entity just written is not escaped
// again. Single quotes pass unchanged, hence attributes filled with this text have to stand in
// double quotes, as they do below.
std::string escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// The section's picture is not mentioned, as the text has no way to show it.
void sectionText(std::ostream& out, const ReportSection& section)
{
    out << section.title << ":\n";
    for (const ReportRow& r : section.rows)
        out << "  " << r.name << ": " << r.value << (r.aim.empty() ? "" : "  [aim " + r.aim + "]") << '\n';
    if (!section.note.empty()) out << "  " << section.note << '\n';
}

// Title, cells, note and file name all go through escaped(), so callers pass plain text; markup in
// a row would appear literally.
void sectionHtml(std::ostream& out, const ReportSection& section)
{
    out << "<h2>" << escaped(section.title) << "</h2>\n<table><tr><th>figure</th><th>value</th><th>aim</th></tr>\n";
    for (const ReportRow& r : section.rows)
        out << "<tr><td>" << escaped(r.name) << "</td><td>" << escaped(r.value) << "</td><td>" << escaped(r.aim)
            << "</td></tr>\n";
    out << "</table>\n";
    if (!section.note.empty()) out << "<p>" << escaped(section.note) << "</p>\n";
    if (!section.picture.empty())
        out << "<img src=\"" << escaped(section.picture) << "\" alt=\"" << escaped(section.title)
            << "\" style=\"max-width:60em;border:1px solid #999\">\n";
}

} // namespace

// The order is the sections, the scan's own figures, the closing sections and the stage times;
// reportHtml follows the same order and adds plot, picture and outputs.
std::string reportText(const RunReport& report)
{
    std::ostringstream out;
    out << report.title << '\n';
    for (const ReportSection& section : report.sections) sectionText(out, section);
    out << "Scan:\n";
    for (const Line& l : figureLines(report))
        out << "  " << l.name << ": " << l.value << (l.aim.empty() ? "" : "  [aim " + l.aim + "]") << '\n';
    for (const ReportSection& section : report.closing) sectionText(out, section);
    out << "Time per stage:\n";
    for (const StageTime& s : report.stages) out << "  " << s.name << ": " << stageValue(s) << '\n';
    return out.str();
}

// The svg string goes into the page unescaped, because it is markup; it should come from
// trajectorySvg. Everything taken from the report itself is escaped.
std::string reportHtml(const RunReport& report, const std::string& svg)
{
    std::ostringstream out;
    out << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" << escaped(report.title)
        << "</title>\n<style>body{font-family:sans-serif;margin:2em}td,th{padding:2px 10px;text-align:left}"
           "tr:nth-child(even){background:#f2f2f2}</style></head><body>\n<h1>"
        << escaped(report.title) << "</h1>\n";
    for (const ReportSection& section : report.sections) sectionHtml(out, section);
    out << "<h2>Figures of the scan</h2>\n<table><tr><th>figure</th><th>value</th><th>aim</th></tr>\n";
    for (const Line& l : figureLines(report))
        out << "<tr><td>" << escaped(l.name) << "</td><td>" << escaped(l.value) << "</td><td>" << escaped(l.aim)
            << "</td></tr>\n";
    out << "</table>\n";
    for (const ReportSection& section : report.closing) sectionHtml(out, section);
    out << "<h2>Time per stage</h2>\n<table>\n";
    for (const StageTime& s : report.stages)
        out << "<tr><td>" << escaped(s.name) << "</td><td>" << escaped(stageValue(s)) << "</td></tr>\n";
    out << "</table>\n<h2>Trajectory (top view: truth grey, aligned estimate blue)</h2>\n" << svg << '\n';
    out << "<h2>Point cloud</h2>\n";
    // A missing picture has two causes: with a cloud score present the renderer is named,
    // otherwise cloudNote explains why there was no cloud.
    if (report.picture.empty())
        out << "<p>No picture: " << escaped(report.cloud ? "the renderer gave none" : "not run: " + report.cloudNote) << "</p>\n";
    else
        out << "<img src=\"" << escaped(report.picture) << "\" alt=\"point cloud\">\n";
    if (!report.files.empty()) {
        out << "<h2>Outputs</h2>\n<ul>\n";
        for (const std::string& f : report.files) out << "<li><a href=\"" << escaped(f) << "\">" << escaped(f) << "</a></li>\n";
        out << "</ul>\n";
    }
    out << "</body></html>\n";
    return out.str();
}

// Both lines share one bounding box and one scale for x and z, so shapes are not distorted and the
// gap between the lines can be compared with their size. The y coordinate of the points plays no
// part.
std::string trajectorySvg(const std::vector<Eigen::Vector3d>& truth, const std::vector<Eigen::Vector3d>& estimate,
                          int width, int height)
{
    // Starting from the infinities lets the first point set all four limits. The later ones are
    // initialised from minX, so minX must come first in the declaration.
    double minX = std::numeric_limits<double>::infinity(), maxX = -minX, minZ = minX, maxZ = -minX;
    for (const auto* list : {&truth, &estimate})
        for (const Eigen::Vector3d& p : *list) {
            minX = std::min(minX, p.x());
            maxX = std::max(maxX, p.x());
            minZ = std::min(minZ, p.z());
            maxZ = std::max(maxZ, p.z());
        }
    std::ostringstream out;
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << width << ' ' << height << "\">\n<rect width=\"100%\" height=\"100%\" fill=\"white\" "
        << "stroke=\"#999\"/>\n";
    // Without points the limits are still infinite and no scale can be computed, so only the empty
    // frame is returned.
    if (truth.empty() && estimate.empty()) return out.str() + "</svg>";
    const double margin = 20.0;
    // The lower bound keeps the scale finite for a single point or a camera that did not move.
    const double span = std::max({maxX - minX, maxZ - minZ, 1e-6});
    // At 480 by 480 pixels, 440 remain between the margins; a span of 2 m gives 220 pixels per
    // metre.
    const double scale = (std::min(width, height) - 2 * margin) / span;
    auto polyline = [&](const std::vector<Eigen::Vector3d>& points, const char* colour) {
        if (points.empty()) return;
        out << "<polyline fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"1.5\" points=\"";
        // SVG counts y downwards, so z is subtracted from the bottom edge: at a height of 480,
        // minZ lies at 460, and a point 2 m further at 220 pixels per metre lies at 20.
        for (const Eigen::Vector3d& p : points)
            out << format("%.1f", margin + (p.x() - minX) * scale) << ','
                << format("%.1f", height - margin - (p.z() - minZ) * scale) << ' ';
        out << "\"/>\n";
    };
    polyline(truth, "#888");
    polyline(estimate, "#1f5fd0");
    // The length shown is the larger of the two extents, the one that set the scale.
    out << "<text x=\"" << margin << "\" y=\"14\" font-size=\"11\">" << format("%.3f", span) << " m across</text>\n</svg>";
    return out.str();
}

// Writes a row for each frame, whether or not it has a valid pose. The printed pose is the
// estimate before alignment; the alignment enters only the error column.
std::string framesCsv(const std::vector<RunFrame>& frames, const std::vector<StampedPose>& truth,
                      const Similarity& alignment, double maxTimeDifference)
{
    std::ostringstream out;
    out << "time_s,pose_frame,pose_valid,key_frame,tx,ty,tz,qx,qy,qz,qw,ir_exposure_ms,position_error_mm\n";
    std::vector<StampedPose> poses;
    // Invalid poses are kept in the list so that an index in the pairs is also an index into
    // frames.
    for (const RunFrame& f : frames) poses.push_back(f.pose);
    const auto pairs = associateByTime(poses, truth, maxTimeDifference);
    // A distance cannot be negative, so -1 marks a frame without an error.
    std::vector<double> error(frames.size(), -1.0);
    // A frame can match a true pose in time and still hold no usable pose; its error must stay
    // unset.
    for (const auto& [e, t] : pairs)
        if (frames[e].poseValid) error[e] = (alignment.apply(frames[e].pose.position) - truth[t].position).norm();
    char line[512];
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const StampedPose& p = frames[i].pose;
        const Eigen::Quaterniond& q = p.orientation;
        std::snprintf(line, sizeof line, "%.3f,model,%d,%d,%.6f,%.6f,%.6f,%.7f,%.7f,%.7f,%.7f,%.3f,", p.time,
                      frames[i].poseValid ? 1 : 0, frames[i].keyFrame ? 1 : 0, p.position.x(), p.position.y(),
                      p.position.z(), q.x(), q.y(), q.z(), q.w(), frames[i].irExposureMs);
        // The formatted line already ends in a comma, so a frame without an error still has the
        // last column, left empty.
        out << line << (error[i] >= 0.0 ? mm(error[i]) : "") << '\n';
    }
    return out.str();
}

} // namespace sim
