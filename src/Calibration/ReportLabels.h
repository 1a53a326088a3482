// The label texts of the printed reports, from the plug-in's string table.
//
// A report style sheet names each label by its key and never prints a key
// itself: it calls the XSLT function text() of the namespace kNamespace
// ("urn:kyr:report-labels"), which XmlConverter provides while it
// transforms, e.g.
//
//   <xsl:stylesheet ... xmlns:lbl="urn:kyr:report-labels">
//     <xsl:value-of select="lbl:text('IDS_REPORT_SERIAL')"/>
//
// A key that is not in table(), or whose string-table entry is empty, gives
// an empty text and a log line (level 1).
//
// Threads: the table is constant; text() reads the plug-in's resource
// module, which does not change while reports are made.
#pragma once

#include "TamLib/AttrContainer.h"
#include "VekBase/String.h"

#include <optional>
#include <string_view>
#include <vector>

namespace ReportLabels {

inline constexpr const char* kNamespace = "urn:kyr:report-labels";

struct Label {
    const wchar_t* key;
    unsigned id;
};

// Every label a report sheet may name, with its string-table id.
const std::vector<Label>& table();

// The text of `key`'s entry; nothing when the key is unknown or its text empty.
std::optional<Vek_1_1::String> text(std::wstring_view key);

// Sets each label of `labels` as a String attribute of `data` named by its
// key (an existing String attribute of that name gets the new text, else one
// is added); the text is the string table's, whatever it holds.
void addTo(Tamv6m2p4i30t0::AttrContainer& data, const std::vector<Label>& labels);

} // namespace ReportLabels
