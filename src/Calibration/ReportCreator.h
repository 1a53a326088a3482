// A calibration's printable report, made from its result container: the
// container is written as report XML (ReportXml.h), transformed with the
// creator's style sheet into HTML and converted into PDF (A4, margins 1 cm
// and 0.2 cm at the top, zoomed by the screen's pixels per inch / 72).
//
// Each kind of report is a subclass naming its style sheet and CSS file,
// relative to the host application's folder (for example
// "XMLToPDF/XSLTReports/OrvandineFactoryCalib/FactoryCalibReport.xsl"), and
// optionally adding translated label texts to the data before it is written
// (addTranslatedStrings).
//
// Files, for a creator made at time stamp S ("%Y%m%d%H%M%S" of its clock):
// S"report.xml", S"report.html" and a copy of the CSS file under its own name,
// beside the HTML, in the creator's own work folder: a folder made with a new
// name below the host's temporary folder (mkdtemp: created exclusively, for
// this user alone) by createHTML, and removed with all it holds when
// createPDF ends (or when the creator goes). Nothing planted in the temporary
// folder under these names is read or written, and no run leaves files there.
//
// Results: 0 success; 1 when the XML cannot be written, the transformation
// fails or the PDF is not made; the causes are logged (VgLogging).
//
// Threads: a creator is used by one thread; the data container is shared,
// not copied, and must not change while a report is made from it. The calls
// block until the converter ends.
#pragma once

#include "src/Base/LocalTime.h"

#include "TamLib/AttrContainer.h"
#include "TamLib/TempDirectory.h"
#include "VekBase/SmartPtr.h"
#include "VekBase/String.h"

class ReportCreator {
public:
    using ContainerPtr = Vek_1_1::SmartPtr<Tam::AttrContainer>;

    explicit ReportCreator(ContainerPtr data, const KyrTime::WallClock& clock = KyrTime::systemClock());
    virtual ~ReportCreator() = default;

    // addTranslatedStrings, createHTML, then the PDF at `pdfPath`.
    [[nodiscard]] virtual int createPDF(Vek_1_1::String& pdfPath);
    // report.xml and report.html in the work folder (made when missing); the argument is not used.
    [[nodiscard]] virtual int createHTML(Vek_1_1::String& unused);
    // Adds the report kind's label texts to the data; nothing by default.
    virtual void addTranslatedStrings() {}

    // The folder "CalibrationReports" of the current saving location, made
    // when missing; empty (after telling the user through the coded errors
    // 0x9800 or 0x9801) without a usable saving location.
    static Vek_1_1::String getProjectDirCalibPath();
    // The report's target, the data's "PDFReportFileName"; empty without data
    // or without that text.
    static Vek_1_1::String reportFileName(const ContainerPtr& data);
    // The converter's zoom for a screen of `pixelsPerInch`: " --zoom %.3f" of ppi / 72.
    static std::string zoomFor(int pixelsPerInch);

    // In the work folder; empty while there is none.
    Vek_1_1::String xmlFile() const { return tmpFileWithDatePrefix(Vek_1_1::String(L"report.xml")); }
    Vek_1_1::String htmlFile() const { return tmpFileWithDatePrefix(Vek_1_1::String(L"report.html")); }

protected:
    // Relative to the host application's folder.
    virtual Vek_1_1::String cssPath() const = 0;
    virtual Vek_1_1::String xslPath() const = 0;

    Vek_1_1::String tmpFile(const Vek_1_1::String& name) const;
    Vek_1_1::String tmpFileWithDatePrefix(const Vek_1_1::String& name) const;

    ContainerPtr m_data;
    // The work folder + "/" + the time stamp; empty while there is no work folder.
    Vek_1_1::String m_tmpFilePrefix;
    // The work folder; empty while there is none.
    Vek_1_1::String m_tmpDir;

private:
    // Makes the work folder when there is none; false (logged) when it cannot be made.
    bool openWorkFolder();
    void closeWorkFolder();

    Vek_1_1::String m_timeStamp;
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::TempDirectory> m_workFolder;
};
