// The table of many quality-check runs as a document a person reads, made
// beside the tab-separated table: "<table stem>Table.xml" (the runs in the
// report XML form), its HTML by the style sheet
// XMLToPDF/XSLTReports/OrvandineFQC/FQCTable.xsl and the landscape PDF.
//
// The document opens with the title block (the date it was made, the
// operator, the software version; the scanner's serial when every run is of
// one scanner) and the verdict: passed when every run passed. Then the
// figures against their limits (runs passed, the largest marker-distance
// error and plane RMS of all runs), then one row per run.
//
// Units: millimetres in the document. Runs on the caller's thread; only
// reads the given reports and writes the three files.
#pragma once

#include "TamLib/AttrContainer.h"
#include "VekBase/SmartPtr.h"

#include <filesystem>
#include <vector>

namespace Production {

struct TabulatedReport {
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::AttrContainer> root;  // the report as read
    std::filesystem::path file;                             // the report file it was read from
};

// The runs' data as the document's XML reads it (root "FQCReportTable").
Vek_1_1::SmartPtr<Tamv6m2p4i30t0::AttrContainer> tableDocumentData(const std::vector<TabulatedReport>& reports,
                                                                    const std::filesystem::path& folder);

// Writes the document's XML, HTML and PDF for the table `table`; false
// (logged) when a step failed.
[[nodiscard]] bool writeTableDocument(const std::vector<TabulatedReport>& reports, const std::filesystem::path& table);

} // namespace Production
