// The single-board factory run's printable report: its report XML
// ("cameraCalibReport.xml") made into HTML and PDF beside it with the
// calibration report style sheet ("XMLToPDF/XSLTReports/CalibrationReport/
// CameraCalibReport.xsl" in the host application's folder), and the
// pictures the PDF shows, drawn from the solved sequence into that folder.
//
// Threads: the run's.
#pragma once

#include "src/DataStructures/Sequence.h"

#include "VekBase/String.h"
#include "VekCamCal/CameraSensor.h"

#include <memory>
#include <vector>

namespace FactoryCalib {

// Draws each camera's residuals after the bundle (cameras in the order
// colour, right infrared, left infrared) beside `reportFile` and lists them
// in the running report.
void addSingleBoardPictures(const Vek_1_1::String& reportFile, const Tamv6m2p4i30t0::Sequence& sequence,
                            const std::vector<std::shared_ptr<Tamv6m2p4i30t0::CameraSensor>>& sensors);

// The HTML (extension "htm") and the PDF (extension "pdf") of the written
// report; 0 when the PDF was made, else 1 (logged).
int renderSingleBoardReport(const Vek_1_1::String& reportFile);

} // namespace FactoryCalib
