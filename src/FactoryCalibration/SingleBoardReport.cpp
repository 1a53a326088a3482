/*
 * Turns a finished calibration into something to look at: one residual picture per camera for the
 * running report, and an HTML and a PDF version of the report XML. The two functions do not call
 * each other; they are linked by the report file's path, as the pictures and both documents go
 * into its folder. Rendering is a chain in which the HTML made from the XML is the input of the
 * PDF step.
 */
#include "src/FactoryCalibration/SingleBoardReport.h"

#include "src/Base/VgCalibrationReport.h"
#include "src/Base/VgLogging.h"
#include "src/Calibration/ReportTools.h"
#include "src/Calibration/XmlConverter.h"
#include "src/FactoryCalibration/FactoryReportPictures.h"
#include "src/FactoryCalibration/SingleBoardCalibration.h"

#include "VekBase/File.h"

namespace FactoryCalib {

namespace fs = std::filesystem;
using Vek_1_1::String;

namespace {

// Indexed like the sensor list and kCameraChannels, so right comes before left; changing the order
// here alone would put wrong titles on the pictures.
const char* const kCameraNames[3] = {"Colour camera", "Right infrared camera", "Left infrared camera"};

} // namespace

void addSingleBoardPictures(const String& reportFile, const Tamv6m2p4i30t0::Sequence& sequence,
                            const std::vector<std::shared_ptr<Tamv6m2p4i30t0::CameraSensor>>& sensors)
{
    const auto report = VgCalibrationReport::getService();
    if (!report || reportFile.isEmpty()) return;
    const fs::path folder = fs::path(reportFile.stringAnsi()).parent_path();
    // The bound of 3 keeps k inside the name table when more sensors are passed. A null sensor is
    // skipped without shifting the later ones.
    for (std::size_t k = 0; k < sensors.size() && k < 3; ++k) {
        if (!sensors[k]) continue;
        const auto residuals = FactoryReportPictures::sequenceResiduals(sequence, *sensors[k], static_cast<unsigned>(k));
        FactoryReportPictures::addResidualPicture(*report, folder, kCameraChannels[k], kCameraNames[k],
                                                  sensors[k]->imageSize(), residuals);
    }
}

int renderSingleBoardReport(const String& reportFile)
{
    const Vek_1_1::File report = Vek_1_1::File::fromString(reportFile);
    if (reportFile.isEmpty() || !report.exists()) {
        KYR_LOG(5, L"No camera calibration report to print: %s", reportFile.c_str());
        return 1;
    }
    const String html = report.replaceExtension(String(L"htm")).getFullPath();
    const String pdf = report.replaceExtension(String(L"pdf")).getFullPath();
    const fs::path sheet = ReportTools::toolsFolder() / "XSLTReports" / "CalibrationReport" / "CameraCalibReport.xsl";
    XmlConverter converter;
    // A failed transformation stops here, so no PDF is made from a missing or stale HTML file.
    if (converter.applyXSLT(reportFile, String(std::string_view(sheet.string())), html) != 0) return 1;
    return converter.convertHtmlToPDF(html, pdf, false, String(L""));
}

} // namespace FactoryCalib
