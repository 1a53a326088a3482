// The XML form of report containers, which the report style sheets read
// (data/XMLToPDF): one element per container, holding one element per
// attribute and then one per field (sub-container), in their order:
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <Container name="...">
//     <Value name="Success" type="String">true</Value>
//     <Value name="RMS" type="double">0.0412</Value>
//     <Container name="Camera 10"> ... </Container>
//   </Container>
//
// Types: "String", "bool", "int", "unsigned int", "int64", "uint64",
// "double", else "code N" with the host's type code; values are the
// attributes' texts. A sub-container's element is named by the field it is
// filed under (the root by its declared "name" attribute), which is left
// out of the values, and so are transient attributes. Text is UTF-8, with the five XML
// specials escaped and characters XML cannot hold replaced by '?'.
#pragma once

#include "TamLib/AttrContainer.h"

#include <filesystem>
#include <ostream>

namespace ReportXml {

// Writes the container to `out`; false when the stream failed.
[[nodiscard]] bool write(const Tamv6m2p4i30t0::AttrContainer& container, std::ostream& out);

// Writes the container to a file, which is replaced only once it is written
// whole. 0; 170 when the file cannot be opened for writing (its folder is
// missing, no permission); 18 when writing or closing failed.
[[nodiscard]] int writeFile(const Tamv6m2p4i30t0::AttrContainer& container, const std::filesystem::path& path);

} // namespace ReportXml
