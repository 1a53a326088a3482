// Where the report tools are and how HTML becomes PDF.
//
// Installation: the folder "XMLToPDF" in the host application's folder holds
// the report style sheets ("XMLToPDF/XSLTReports/<kind>/..."; this
// repository's data/XMLToPDF, linked beside the built programs). The
// HTML-to-PDF converter is wkhtmltopdf: "XMLToPDF/bin/wkhtmltopdf" when the
// installation brings its own, else the system's /usr/bin/wkhtmltopdf.
//
// The converter is started with an argument vector (Shell/Process.h), never
// through a shell, with JavaScript off and local file access limited to the
// HTML file's folder. Extra options from the settings ("pdfConvParams") pass
// only through an allow-list of page and layout options with checked values.
//
// Errors are logged (VgLogging) and returned as 1. Threads: the functions
// keep no state; a conversion blocks its thread until the converter ends (at
// most two minutes).
#pragma once

#include "VekBase/String.h"

#include <filesystem>
#include <string>
#include <vector>

namespace ReportTools {

// The host application's folder.
std::filesystem::path applicationFolder();
// applicationFolder()/"XMLToPDF".
std::filesystem::path toolsFolder();
// The converter program; empty when none is installed.
std::filesystem::path converterProgram();

// Who runs the program, for a report's operator: the system's user name,
// "unknown" when there is none.
Vek_1_1::String operatorName();

// The words of `extra` (split at blanks) that the allow-list accepts: each
// option with the value it takes. A word that is not an allowed option, or a
// value that does not fit its option, is logged and left out (with the
// value that belongs to it).
std::vector<std::string> allowedConverterOptions(const Vek_1_1::String& extra);

// Converts `html` into `pdf` with the converter, `options` before the
// files. The PDF is made beside its target and replaces it only when the
// converter exited with 0 and left a PDF file; 0 then, else 1.
int convertHtmlToPdf(const std::filesystem::path& html, const std::filesystem::path& pdf,
                     const std::vector<std::string>& options);

} // namespace ReportTools
