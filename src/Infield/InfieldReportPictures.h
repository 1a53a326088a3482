// The in-field report's pictures, drawn from the run's result container
// beside its PDF ("<pdf name>_planarity.png", "<pdf name>_projector.png")
// and listed in the container (ReportPictures):
//   "planarity"  the board's spread about its plane per view distance,
//                with the calibration the scanner had and the one it ends with;
//   "projector"  the projector's mean error per view, the same two ways.
//
// Threads: the calibrate command's, after the loop is done with the data.
#pragma once

#include "TamLib/AttrContainer.h"

#include <filesystem>
#include <vector>

namespace InfieldReportPictures {

// The numbers of a list attribute's text: "n v1 ... vn" when `counted`
// (the count is dropped), else every number of "{ a b  c d ... }".
std::vector<double> numbers(const std::string& text, bool counted);

// Draws both pictures into `folder` with names starting `stem`; the
// number made (a picture needs at least one of its two stages).
int addTo(Tamv6m2p4i30t0::AttrContainer& results, const std::filesystem::path& folder, const std::string& stem);

} // namespace InfieldReportPictures
