// Checks of the final quality check's input files before the check uses
// them. A refusal is one text naming the file, the line (when there is one)
// and the cause, for the user's message and the report's "Error".
//
// Marker-distance file (".mdf"): every line that does not start with "#"
// and is not blank must be a row the marker-distance reader takes whole:
// two marker names (1 to 63 characters, no blanks or control characters,
// not the same name), a
// nominal distance above 0 and at most kMaxNominal metres, and an optional
// actual distance that is a number; separated by ";" or by blanks (four
// fields at most). A line longer than the reader's 511-character pieces, a
// pair given twice (in either order), a last line without its line end (a
// file cut short) and a file of no row are refused.
//
// Tolerance file (".tol"): the values the check will use (the file's keys
// over the defaults) must be finite and in range: the distance, accuracy
// and RMS limits above 0 and at most kMaxTolerance metres, the X limit at
// most that (0 or less: no X tests), the counts not negative and
// "minFrames" <= "maxFrames". A key of the wrong attribute type keeps its
// default and is logged.
#pragma once

#include "src/Production/QualityTolerances.h"

#include "TamLib/AttrContainer.h"
#include "VekBase/String.h"

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

namespace Production {

inline constexpr double kMaxNominal = 1000.0;   // metres
inline constexpr double kMaxTolerance = 1.0;    // metres
inline constexpr std::size_t kMaxRowLength = 511;

// Empty when the marker file passes (then `rows` holds its row count);
// else the refusal.
[[nodiscard]] Vek_1_1::String markerFileRefusal(const std::filesystem::path& file, std::size_t& rows);

// Empty when the tolerances read from `file` (into `container`, over the
// defaults as `tolerances`) may be used; else the refusal. Logs each key of
// the wrong type.
[[nodiscard]] Vek_1_1::String toleranceRefusal(const QualityTolerances& tolerances,
                                               const Tamv6m2p4i30t0::AttrContainer& container,
                                               const std::filesystem::path& file);

// The first line of the text file `file` holding `key` as a whole word; 0
// when none does or the file cannot be read.
int lineOfKey(const std::filesystem::path& file, std::string_view key);

// The first ten names, comma-separated, and the count of the others.
Vek_1_1::String listedNames(const std::vector<Vek_1_1::String>& names);

// "<what> <file>" or "<what> <file> line <n>", then ": <why>".
Vek_1_1::String fileMessage(const wchar_t* what, const std::filesystem::path& file, int line, const Vek_1_1::String& why);

} // namespace Production
