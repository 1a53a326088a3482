#include "src/Calibration/ReportCreator.h"

#include "src/Base/KyrException.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/Base/ReportXml.h"
#include "src/Base/VgLogging.h"
#include "src/Calibration/ReportTools.h"
#include "src/Calibration/XmlConverter.h"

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

ReportCreator::ReportCreator(ContainerPtr data, const KyrTime::WallClock& clock)
    : m_data(std::move(data)), m_tmpDir(Tamv6m2p4i30t0::getTempDir())
{
    m_tmpFilePrefix = m_tmpDir + String(L"/") + KyrTime::formatLocal(clock(), "%Y%m%d%H%M%S");
}

String ReportCreator::tmpFile(const String& name) const { return m_tmpDir + String(L"/") + name; }

std::string ReportCreator::zoomFor(int pixelsPerInch)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(static_cast<float>(pixelsPerInch) * 0.013888889f));
    return text;
}

int ReportCreator::createHTML(String&)
{
    if (!m_data) {
        KYR_LOG(1, L"No report data.");
        return kFailed;
    }
    const fs::path xml = Vek_1_1::File::fromString(xmlFile()).path();
    if (const int written = ReportXml::writeFile(*m_data, xml); written != 0) {
        KYR_LOG(1, L"Report data cannot be written to %s (%d).", xmlFile().c_str(), written);
        return kFailed;
    }
    const fs::path xsl = inApplicationFolder(xslPath());
    KYR_LOG(1000, L"html: %hs with %hs into %s", xml.c_str(), xsl.c_str(), htmlFile().c_str());
    XmlConverter converter;
    if (converter.applyXSLT(xmlFile(), String(std::string_view(xsl.string())), htmlFile()) != 0) return kFailed;

    // The HTML finds its styles beside it.
    const fs::path css = inApplicationFolder(cssPath());
    std::error_code ec;
    fs::copy_file(css, Vek_1_1::File::fromString(tmpFile(String(std::string_view(css.filename().string())))).path(),
                  fs::copy_options::overwrite_existing, ec);
    if (ec) KYR_LOG(5, L"Report styles %hs cannot be copied: %hs", css.c_str(), ec.message().c_str());
    return 0;
}

int ReportCreator::createPDF(String& pdfPath)
{
    addTranslatedStrings();
    String unused;
    if (createHTML(unused) != 0) return kFailed;
    const std::vector<std::string> options{"-s", "A4", "-B", "1cm", "-T", "0.2cm", "-R", "1cm", "-L", "1cm",
                                           "--zoom", zoomFor(kScreenPixelsPerInch)};
    return ReportTools::convertHtmlToPdf(Vek_1_1::File::fromString(htmlFile()).path(),
                                         Vek_1_1::File::fromString(pdfPath).path(), options);
}

String ReportCreator::getProjectDirCalibPath()
{
    const Vek_1_1::SmartPtr<Options> options = PluginServices::opts();
    if (!options) return String(L"");
    // The host lists no memory-card drives: a memory card as saving location is never there.
    if (options->saveToSDCARD()) {
        VgLogging::reportException(KyrException::NoSdCard, String(L""), String(L""));
        return String(L"");
    }
    const String location = options->projectsLocation();
    if (location.isEmpty()) {
        VgLogging::reportException(KyrException::NoProjectsLocation, String(L""), String(L""));
        return String(L"");
    }
    const Vek_1_1::Directory reports = Vek_1_1::Directory::fromString(location).appendLevel(String(L"CalibrationReports"));
    if (!reports.create()) {
        KYR_LOG(1, L"Could not create directory %s", reports.getFullPath().c_str());
        return String(L"");
    }
    return reports.getFullPath();
}
