// The documents of the final quality check: the certificate (and the X
// certificate) when earned, and the quality-check report in every case.
#include "src/Base/Options.h"
#include "src/Base/PluginOption.h"
#include "src/Base/PluginServices.h"
#include "src/Base/VgLogging.h"
#include "src/Calibration/ReportTools.h"
#include "src/Calibration/XmlConverter.h"
#include "src/Production/FinalQualityCheck.h"
#include "src/Production/QualityReport.h"
#include "src/Production/QualityReportPictures.h"

#include <filesystem>

using Vek_1_1::String;

namespace Production {

namespace {

// Settles the check's verdict and renders its documents as HTML and PDF. The process-wide report
// is the shared input: values are set in it, it is written to the XML file, and a style sheet
// turns that file into a page. The order therefore counts, since both certificates and the
// quality-check report use the same file with values changed in between. The report service is
// stopped last, because the steps before it still read and write the report.
String withExtension(const std::filesystem::path& file, const char* extension)
{
    return String(std::filesystem::path(file).replace_extension(extension).wstring());
}

String styleSheet(const char* kind, const char* name)
{
    return String((ReportTools::toolsFolder() / "XSLTReports" / kind / name).wstring());
}

} // namespace

void FinalQualityCheck::createCertificate()
{
    String success = VgCalibrationReport::getValue(String(L"Success"), String(L"false"));
    const ReportContainer root = reportRoot();
    if (!m_complete || !m_incomplete.isEmpty()) {
        // A check that did not run in full earns no certificate, whatever a
        // plane's publication said; the report tells why.
        const String why = m_incomplete.isEmpty() ? String(L"The check stopped early.") : m_incomplete;
        // The reason replaces a verdict that names nothing; a specific error stays.
        const String error = VgCalibrationReport::getValue(String(L"Error"), String(L"None"));
        // With "None" or the general measurement text the reason takes over; a text such as "No
        // plane definition file found" stays, unless "Success" still says "true".
        if (success == String(L"true") || error == String(L"None") || error == String(kMeasurementErrorText))
            VgCalibrationReport::setValue<String>(String(L"Error"), String(L"Not every check ran: ") + why);
        VgCalibrationReport::setValue<String>(String(L"Success"), String(L"false"));
        success = String(L"false");
    }
    // A failed test overrules a "true" in the report, so it can earn neither certificate.
    if (!m_passed) success = String(L"false");
    if (const Vek_1_1::SmartPtr<Options> options = PluginServices::opts())
        options->copyTo(addEntry(root, String(L"KyrOptions")), String(L""));
    String x = String(L"false");
    if (m_tolerances.xVariantTested()) x = VgCalibrationReport::getValue(String(L"OrvandineX"), String(L"false"));

    const std::filesystem::path report(reportFile().view());
    const String xml(report.wstring());
    const std::filesystem::path folder = report.parent_path();
    addReaderEntries(root, folder, m_tolerances);
    const String convParams = pluginOption<String>(L"pdfConvParams");
    const String certificateSheet = styleSheet("OrvandineCertificate", "Certificate.xsl");
    XmlConverter converter;
    // `base` lends only folder and stem: "Certificate.temp" gives "Certificate.htm" and
    // "Certificate.pdf".
    const auto document = [&](const String& sheet, const std::filesystem::path& base, bool landscape, const String& extra) {
        // Written anew per document, because the style sheet is applied to the file; otherwise the
        // X certificate would show the normal model and limit.
        VgCalibrationReport::writeXml();
        const String html = withExtension(base, "htm");
        if (converter.applyXSLT(xml, sheet, html) == 0)
            converter.convertHtmlToPDF(html, withExtension(base, "pdf"), landscape, extra);
    };
    const bool certified = success == String(L"true");
    if (certified) {
        const bool mini = m_sensorId.startsWith(String(L"ORVANDINE_1"));
        VgCalibrationReport::setValue<String>(String(L"Model"), String(mini ? L"Orvandine Mini" : L"Orvandine Prime"));
        // Metres to millimetres: a limit of 0.0005 is printed as 0.5.
        VgCalibrationReport::setValue<double>(String(L"MaxAccuracy-mm"), m_tolerances.maxDistErrorCertificate * 1000.0);
        document(certificateSheet, folder / "Certificate.temp", true, convParams);
    }
    // The X certificate is earned on top of the normal one, never without it.
    if (certified && x == String(L"true") && m_tolerances.xVariantTested()) {
        // Overwrites the normal certificate's model and limit, so that one must be rendered
        // already.
        VgCalibrationReport::setValue<String>(String(L"Model"), String(L"Orvandine Prime X"));
        VgCalibrationReport::setValue<double>(String(L"MaxAccuracy-mm"), m_tolerances.maxDistErrorOVXCertificate * 1000.0);
        document(certificateSheet, folder / "CertificateX.temp", true, convParams);
    }
    document(styleSheet("OrvandineFQC", "FQC.xsl"), report, false, String(L""));
    VgCalibrationReport::stopService(false);
    // Keeps the destructor from ending the service a second time.
    m_serviceStarted = false;
}

} // namespace Production
