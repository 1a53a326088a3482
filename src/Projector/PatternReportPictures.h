// The projector calibration report's pictures, drawn from the run's beam
// data beside the running report ("projCalibReport.xml") and listed in it
// (ReportPictures):
//   "beamResiduals"  the measured beams against the beam table after the
//                    paraboloid compensation, over the pattern's plane;
//   "beamLines"      how far each beam's line passes from the projector
//                    centre the run found (histogram, millimetres).
// Nothing happens without a running report.
//
// Threads: the run's.
#pragma once

#include <opencv2/core/types.hpp>

#include <vector>

namespace Kyr::Projector::PatternPictures {

// `design`: the beam table's positions; `measured`: where the beams were seen
// (same order); `corrected`: the table's positions after the compensation.
void addBeamResiduals(const std::vector<cv::Point2d>& design, const std::vector<cv::Point2d>& measured,
                      const std::vector<cv::Point2d>& corrected);

// The distances (metres) of the beam lines from the projector centre, and
// the 1.5-sigma cut the run kept its beams below.
void addBeamLineDistances(const std::vector<double>& distances, double cut);

} // namespace Kyr::Projector::PatternPictures
