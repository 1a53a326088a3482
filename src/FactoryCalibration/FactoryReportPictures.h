// The factory report's pictures: each camera's reprojection residuals over
// its image, drawn from the run's own data into the run's folder and listed
// in the report (ReportPictures) under "residuals<channel>".
//
// Threads: the run's.
#pragma once

#include "src/Calibration/ReportPlots.h"

#include "TamLib/AttrContainer.h"
#include "src/DataStructures/Sequence.h"
#include "VekCamCal/CameraSensor.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace FactoryReportPictures {

// The residuals (measured minus projected) of camera index `camera` of the
// sequence's calibrated targets, as the per-camera RMS counts them.
std::vector<ReportPlots::Residual> sequenceResiduals(const Tamv6m2p4i30t0::Sequence& sequence,
                                                     const Tamv6m2p4i30t0::CameraSensor& sensor, unsigned camera);

// The residuals of the "fr ... errX .. errY .. meaXY x y ..." lines of the
// calculator's error report.
std::vector<ReportPlots::Residual> residualsFromErrorLines(const std::string& lines);

// Draws `residuals` of the camera of `channel` (named `name`) over an image
// of `imageSize` into `folder` and lists it; false when not made (logged).
bool addResidualPicture(Tamv6m2p4i30t0::AttrContainer& report, const std::filesystem::path& folder, int channel,
                        const std::string& name, const cv::Size& imageSize,
                        const std::vector<ReportPlots::Residual>& residuals);

} // namespace FactoryReportPictures
