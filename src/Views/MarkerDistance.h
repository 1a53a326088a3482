// Distances between the ring markers of a sequence, and the three marker
// files: the marker-distance file (".mdf": pairs of marker names with their
// nominal and measured distances, which the production check reads, updates
// and writes back), the marker measurements file (".mrf") and the marker
// references file (".csv", positions in model-root coordinates).
//
// Files: text, one record per line, header lines starting with "#", decimal
// point "."; metres. Reading a distance file accepts rows "name;name;nominal
// [;actual]" and the same four fields separated by blanks or tabs; a row
// needs the two names (1 to 63 characters each, no blanks: a line " # ..."
// is a row of too few fields) and a nominal distance that
// is a number, a missing or unreadable actual reads as 0. Other lines (blank
// ones aside) are skipped and told as an error naming the file, the line and
// what the row lacks. Lines are
// read in pieces of at most 511 characters (a longer line continues as the
// next piece).
//
// Writing replaces a file of the same name (the production check writes its
// file back); the text is written beside the file and moved over it once
// complete, so a failed write leaves the old file. Callers that must not
// replace another file ask first (MarkersPage).
//
// Marker names are the names of the Marker objects of the Markers container;
// the ring markers of a sequence are its targets with flag 0x20, each named
// by markerDisplayName of its Uuid. All functions answer 0 for success and 1
// for failure; the distances lists are the callers' own.
// Threads: any; the markers are read under the model's allocation lock.
#pragma once

#include "src/DataStructures/Marker.h"
#include "src/DataStructures/Sequence.h"

#include "VekBase/String.h"

#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

namespace Tamv6m2p4i30t0 {

struct MarkerDistance {
    static constexpr std::size_t kNameLength = 64;  // 63 characters and the terminator
    static constexpr double kMissing = DBL_MAX;     // `actual` of a pair with a missing marker

    wchar_t marker1[kNameLength] = {};
    wchar_t marker2[kNameLength] = {};
    double nominal = 0.0;  // 0: no nominal value
    double actual = 0.0;
    std::uint32_t measurements1 = 0;
    std::uint32_t measurements2 = 0;

    enum MarkerFileFormat : int { Measurements = 0, References = 2 };

    // Names longer than 63 characters are cut.
    MarkerDistance() = default;
    MarkerDistance(const Vek_1_1::String& first, const Vek_1_1::String& second, double nominalValue = 0.0,
                   double actualValue = 0.0);
    Vek_1_1::String name1() const { return Vek_1_1::String(marker1); }
    Vek_1_1::String name2() const { return Vek_1_1::String(marker2); }

    // The pairs of all ring markers of the sequence whose markers exist (first
    // names in the order of the targets' Uuid texts), nominal 0, actual their
    // distance, counts 0. 1 with the list unchanged when a pointer is null.
    static int create(Vek_1_1::SmartPtr<Markers> markers, Vek_1_1::SmartPtr<Sequence> sequence,
                      std::vector<MarkerDistance>& distances);
    // The rows of a distance file. 1 with the list unchanged for an empty
    // name, 1 with an empty list when the file cannot be read.
    [[nodiscard]] static int read(const Vek_1_1::String& fileName, std::vector<MarkerDistance>& distances);
    // The fields of a row of a distance file, at most `most`: split at ";"
    // (each field trimmed) or at blanks and tabs.
    static std::vector<std::wstring> rowFields(const std::wstring& line, bool semicolons, std::size_t most = 4);
    // The actual distances and the counts from the markers (kMissing and 0
    // for a missing marker). 1 when `markers` is null.
    static int update(Vek_1_1::SmartPtr<Markers> markers, Vek_1_1::SmartPtr<Sequence> sequence,
                      std::vector<MarkerDistance>& distances);
    // The distance file ("Sensor" from the sequence's "SensorID", else
    // "unknown"). 1 for an empty name or when the file cannot be written.
    [[nodiscard]] static int write(Vek_1_1::SmartPtr<Markers> markers, Vek_1_1::SmartPtr<Sequence> sequence,
                     const Vek_1_1::String& fileName, const std::vector<MarkerDistance>& distances);
    // The measurements (format 0) or references (format 2) file. 1 for a null
    // pointer, an empty name, a file that cannot be written, or (format 2)
    // no model root. Another format writes an empty file.
    [[nodiscard]] static int write(Vek_1_1::SmartPtr<Markers> markers, Vek_1_1::SmartPtr<Sequence> sequence,
                     const Vek_1_1::String& fileName, MarkerFileFormat format);
};

// The sequence a markers container belongs to: its parent when that is a
// sequence, the "Scan" sequence of a parent sequence scan; else null.
Vek_1_1::SmartPtr<Sequence> sequenceOfMarkers(const Object* markers);

} // namespace Tamv6m2p4i30t0
