// The printable form of a report: an XSLT 1.0 style sheet applied to report
// XML makes an HTML file (with the style sheet's "htmlfiles" resources copied
// beside it), and the HTML-to-PDF converter makes the PDF (ReportTools.h).
//
// The transformation runs in this process (libxslt) and is closed to the
// outside: no network, no DTD loading and no substitution of external
// entities while parsing, and the style sheet may neither read nor write
// files nor reach the network while it runs (its own includes are read when
// it is compiled).
//
// Results are IOMessages codes: 0 success, 1 failure, with the cause logged
// at level 1 (VgLogging). queryUserIfPDFConverterIsNotInstalled asks the
// user through the host's message boxes while the report tools are missing.
//
// Threads: a converter is made, used and destroyed on one thread; it keeps
// the documents of its latest applyXSLT. Converters on different threads
// are independent. convertHtmlToPDF blocks until the converter ends.
#pragma once

#include "VekBase/String.h"

#include <memory>

class XmlConverter {
public:
    enum QueryConverterInstallation : int {
        ContinueWithoutConverter = 0,
        CancelCalibration = 1,
        ConverterInstalled = 2,
    };

    XmlConverter();
    virtual ~XmlConverter();
    XmlConverter(const XmlConverter&) = delete;
    XmlConverter& operator=(const XmlConverter&) = delete;

    // Transforms the XML file with the style sheet into `output` (its missing
    // folders are made); the resource folder "htmlfiles" beside the style
    // sheet is copied beside the output (a failed copy is logged only).
    int applyXSLT(const Vek_1_1::String& xml, const Vek_1_1::String& xsl, const Vek_1_1::String& output);
    // A4 with 2 cm margins, landscape when asked, plus the allowed words of
    // `extra` (ReportTools::allowedConverterOptions). 0 when the PDF was made.
    int convertHtmlToPDF(const Vek_1_1::String& html, const Vek_1_1::String& pdf, bool landscape,
                         const Vek_1_1::String& extra);

    // ConverterInstalled when the tools folder and the converter are there;
    // otherwise asks whether to look again (Yes), go on without a report (No)
    // or cancel, and tells the user the outcome.
    static QueryConverterInstallation queryUserIfPDFConverterIsNotInstalled();

private:
    struct Documents;
    std::unique_ptr<Documents> m_documents;
};
