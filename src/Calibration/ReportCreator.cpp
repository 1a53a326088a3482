/*
 * Produces a report by writing the data as XML, transforming that into HTML and converting the
 * HTML into a PDF, all through one private work folder. createPDF drives the sequence and closes
 * the folder at its end, whether or not the steps succeeded. The file names depend on that folder
 * being open and turn empty once it is closed. A failing step stops those after it, except that a
 * missing style sheet copy is only logged.
 */
#include "src/Calibration/ReportCreator.h"

#include "src/Base/Options.h"
#include "src/Base/PluginError.h"
#include "src/Base/PluginServices.h"
#include "src/Base/ReportXml.h"
#include "src/Base/VgLogging.h"
#include "src/Calibration/ReportPictures.h"
#include "src/Calibration/ReportTools.h"
#include "src/Calibration/XmlConverter.h"

#include "TamLib/Attr.h"
#include "TamLib/HostSystem.h"
#include "VekBase/File.h"

#include <cstdio>
#include <system_error>

namespace fs = std::filesystem;
using Vek_1_1::String;

namespace {

constexpr int kFailed = 1;
// The screen this host reports: 96 pixels per logical inch.
constexpr int kScreenPixelsPerInch = 96;

fs::path inApplicationFolder(const String& relative)
{
    return ReportTools::applicationFolder() / Vek_1_1::FileSystemItem::pathFromString(relative);
}

} // namespace

// The clock is read once, here, so the XML and the HTML of one creator share the same prefix
// however long the run takes.
ReportCreator::ReportCreator(ContainerPtr data, const KyrTime::WallClock& clock)
    : m_data(std::move(data)), m_timeStamp(KyrTime::formatLocal(clock(), "%Y%m%d%H%M%S"))
{
}

// Without the time stamp, for files that must keep their own name, such as the CSS file.
String ReportCreator::tmpFile(const String& name) const
{
    return m_tmpDir.isEmpty() ? String(L"") : m_tmpDir + String(L"/") + name;
}

String ReportCreator::tmpFileWithDatePrefix(const String& name) const
{
    return m_tmpFilePrefix.isEmpty() ? String(L"") : m_tmpFilePrefix + name;
}

// Repeated calls reuse the open folder. The members are set only after the folder is known to
// exist, so a failure leaves all three empty.
bool ReportCreator::openWorkFolder()
{
    if (m_workFolder) return true;
    const Vek_1_1::Directory below = Vek_1_1::Directory::fromString(Tamv6m2p4i30t0::getTempDir());
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::TempDirectory> folder(new Tamv6m2p4i30t0::TempDirectory(&below));
    if (folder->getDirectory().isEmpty()) {
        KYR_LOG(1, L"No folder for the report's files can be made in %s.", Tamv6m2p4i30t0::getTempDir().c_str());
        return false;
    }
    m_workFolder = folder;
    m_tmpDir = String(std::string_view(m_workFolder->getDirectory().path().string()));
    m_tmpFilePrefix = m_tmpDir + String(L"/") + m_timeStamp;
    return true;
}

void ReportCreator::closeWorkFolder()
{
    // Letting go of the folder and clearing both strings belong together: a path left behind would
    // make xmlFile() and htmlFile() name files in a folder that is gone.
    m_workFolder = Vek_1_1::SmartPtr<Tamv6m2p4i30t0::TempDirectory>();
    m_tmpDir = String(L"");
    m_tmpFilePrefix = String(L"");
}

String ReportCreator::reportFileName(const ContainerPtr& data)
{
    // The lookup is typed, so the result is null, and the name empty, when no string attribute is
    // found.
    const auto* target = data ? data->findAttr<Tam::Attr<String>>(String(L"PDFReportFileName")) : nullptr;
    return target ? target->value() : String(L"");
}

std::string ReportCreator::zoomFor(int pixelsPerInch)
{
    char text[32];
    // The factor is 1/72, so 96 pixels per inch give "1.333".
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(static_cast<float>(pixelsPerInch) * 0.013888889f));
    return text;
}

int ReportCreator::createHTML(String&)
{
    if (!m_data) {
        KYR_LOG(1, L"No report data.");
        return kFailed;
    }
    // A direct call leaves the work folder open afterwards, so the caller can still read the HTML.
    // It lasts until createPDF ends or the creator is destroyed.
    if (!openWorkFolder()) return kFailed;
    const fs::path xml = Vek_1_1::File::fromString(xmlFile()).path();
    if (const int written = ReportXml::writeFile(*m_data, xml); written != 0) {
        KYR_LOG(1, L"Report data cannot be written to %s (%d).", xmlFile().c_str(), written);
        return kFailed;
    }
    const fs::path xsl = inApplicationFolder(xslPath());
    KYR_LOG(1000, L"html: %hs with %hs into %s", xml.c_str(), xsl.c_str(), htmlFile().c_str());
    XmlConverter converter;
    if (converter.applyXSLT(xmlFile(), String(std::string_view(xsl.string())), htmlFile()) != 0) return kFailed;

    // The HTML finds its styles beside it (in the work folder, which nobody else writes).
    const fs::path css = inApplicationFolder(cssPath());
    // The error code overload keeps a failed copy from throwing. The report is then made without
    // its styles and the result is still 0.
    std::error_code ec;
    fs::copy_file(css, Vek_1_1::File::fromString(tmpFile(String(std::string_view(css.filename().string())))).path(),
                  fs::copy_options::overwrite_existing, ec);
    if (ec) KYR_LOG(5, L"Report styles %hs cannot be copied: %hs", css.c_str(), ec.message().c_str());
    ReportPictures::copyInto(*m_data, fs::path(m_tmpDir.stringAnsi()));
    return 0;
}

int ReportCreator::createPDF(String& pdfPath)
{
    // The labels must be in the data before createHTML writes it out. This runs ahead of the null
    // check on the data there, so an override has to cope with missing data itself.
    addTranslatedStrings();
    String unused;
    int result = createHTML(unused);
    if (result == 0) {
        const std::vector<std::string> options{"-s", "A4", "-B", "1cm", "-T", "0.2cm", "-R", "1cm", "-L", "1cm",
                                               "--zoom", zoomFor(kScreenPixelsPerInch)};
        result = ReportTools::convertHtmlToPdf(Vek_1_1::File::fromString(htmlFile()).path(),
                                               Vek_1_1::File::fromString(pdfPath).path(), options);
    }
    // The intermediate files go with the work folder.
    closeWorkFolder();
    // Whatever non-zero code the converter returned becomes 1 for the caller.
    return result == 0 ? 0 : kFailed;
}

String ReportCreator::getProjectDirCalibPath()
{
    // Missing options give an empty path without a message to the user, unlike the two
    // saving-location cases below.
    const Vek_1_1::SmartPtr<Options> options = PluginServices::opts();
    if (!options) return String(L"");
    // The host lists no memory-card drives: a memory card as saving location is never there.
    if (options->saveToSDCARD()) {
        VgLogging::reportException(errorCode(PluginError::NoSdCard), String(L""), String(L""));
        return String(L"");
    }
    const String location = options->projectsLocation();
    if (location.isEmpty()) {
        VgLogging::reportException(errorCode(PluginError::NoProjectsLocation), String(L""), String(L""));
        return String(L"");
    }
    const Vek_1_1::Directory reports = Vek_1_1::Directory::fromString(location).appendLevel(String(L"CalibrationReports"));
    // A folder that cannot be made is only logged, and the caller sees the same empty string as
    // for a missing location.
    if (!reports.create()) {
        KYR_LOG(1, L"Could not create directory %s", reports.getFullPath().c_str());
        return String(L"");
    }
    return reports.getFullPath();
}
