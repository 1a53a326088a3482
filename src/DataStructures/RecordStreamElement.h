// The frame of a record stream element in the model formats 0 and 2:
//   format 0: NL keyword SP version SP count SP (extra SP)* (item SP)*
//   format 2: "<" keyword "> " version SP count SP (extra SP)* (item SP)* "</" keyword ">"
// Each item is one fixed-size record as a Base64 word. The element version is 1.
#pragma once

#include "TamLib/ModelFormat.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct RecordElementHeader {
    std::uint64_t version = 1;
    std::uint64_t count = 0;
    std::vector<std::uint64_t> extras;
};

// Writes `count` records; fill(i, package) fills record i (the package is
// zeroed first). With writeItems false only the header is written.
bool writeRecordElement(Tamv6m2p4i30t0::WriteContext& context, const std::string& keyword, std::size_t recordSize,
                        const std::vector<std::uint64_t>& extras, std::size_t count,
                        const std::function<void(std::size_t, std::uint8_t*)>& fill, bool writeItems = true);

// Reads the element whose keyword has just been read. apply(package) is
// called for every record. A record that does not decode to exactly
// recordSize bytes, a count beyond the input, or bad numbers are errors
// (0 = success, else an IOMessages code with the context's message).
[[nodiscard]] int readRecordElement(Tamv6m2p4i30t0::ReadContext& context, const std::string& keyword, std::size_t recordSize,
                      std::size_t extraCount, RecordElementHeader& header,
                      const std::function<void(const std::uint8_t*)>& apply, bool readItems = true);
