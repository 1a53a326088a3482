// The report of a scanning run scored against the simulated world: a short
// text (printed and saved), a small HTML page with the run's picture and a
// plot of the trajectory against the truth (SVG, seen from above: world x to
// the right, world z up the page), and the per-frame table.
//
// A stage or figure the run could not give is said as "not run: <why>",
// never shown as 0.
#pragma once

#include "sim/scoring/NormalScore.h"
#include "sim/scoring/RunScore.h"

#include <optional>
#include <string>
#include <vector>

namespace sim {

struct StageTime {
    std::string name;
    std::optional<double> seconds; // empty: the stage did not run
    std::string note;              // why not, or what it gave
};

// A block of figures beside the run's own (a stage before the scan, a
// comparison): rows of name, value and aim, an optional note and a picture
// (a file name beside the page, shown in the HTML only).
struct ReportRow {
    std::string name, value, aim;
};
struct ReportSection {
    std::string title;
    std::vector<ReportRow> rows;
    std::string note;
    std::string picture;
};

struct RunReport {
    std::string title;
    std::vector<ReportSection> sections; // before the scan's figures, in order
    std::vector<ReportSection> closing;  // after them, in order
    TrajectoryFigures trajectory;
    std::string trajectoryNote;          // why there is no ATE or loop error
    std::optional<CloudFigures> cloud;   // the cloud placed by the trajectory's pose alignment
    std::string cloudNote;               // why there is no cloud score
    // The same points placed two other ways: fitted rigidly to the true
    // surfaces (their shape alone), and at the first frame's true pose (what
    // a user gets who knows where the scan began); metres.
    std::optional<ErrorStats> cloudShape, cloudAnchored;
    std::optional<MarkerScore> markers;  // placed by the pose alignment
    std::optional<MarkerScore> markersShape, markersAnchored; // placed as cloudShape and cloudAnchored
    std::optional<NormalFigures> normals; // of the exported cloud; empty: it has none to score
    std::string markersNote;
    std::vector<StageTime> stages;
    std::vector<double> irExposuresMs;   // per recorded frame
    std::string picture;                 // file name of the cloud picture beside the page; empty: none
    std::vector<std::string> files;      // outputs beside the report, by file name
};

std::string reportText(const RunReport& report);
std::string reportHtml(const RunReport& report, const std::string& trajectorySvg);

// Top view of the true positions (grey) and the aligned estimate (blue).
std::string trajectorySvg(const std::vector<Eigen::Vector3d>& truth, const std::vector<Eigen::Vector3d>& estimate,
                          int width = 480, int height = 480);

// A header line, then one line per frame, comma separated: time (s), the
// frame the pose is given in ("model": the project's model coordinates, those
// of the exported cloud), pose valid, key frame, tx ty tz qx qy qz qw (the
// tracked camera to that frame, as estimated), infrared exposure (ms) and the
// position error after `alignment` (mm; empty without a valid pose or a true
// pose at its time).
std::string framesCsv(const std::vector<RunFrame>& frames, const std::vector<StampedPose>& truth,
                      const Similarity& alignment, double maxTimeDifference = 0.002);

} // namespace sim
