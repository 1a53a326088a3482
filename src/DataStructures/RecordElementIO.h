// Typed reading and writing of record stream elements: the records of an
// element are decoded whole before any of them is applied, so a failed read
// changes nothing.
#pragma once

#include "src/DataStructures/RecordStreamElement.h"

#include <cstring>
#include <string>
#include <vector>

namespace Tamv6m2p4i30t0 {

// Decodes the element whose keyword has just been read into `packages`
// (left untouched on failure). 0 on success, else the context's error code.
template <class Package>
[[nodiscard]] int readPackages(ReadContext& context, const std::string& keyword, std::size_t extraCount,
                 RecordElementHeader& header, std::vector<Package>& packages)
{
    std::vector<Package> read;
    const int result = readRecordElement(context, keyword, Package::kSize, extraCount, header,
                                         [&](const std::uint8_t* bytes) {
                                             Package& p = read.emplace_back();
                                             std::memcpy(p.bytes.data(), bytes, Package::kSize);
                                         });
    if (result == 0) packages = std::move(read);
    return result;
}

// Writes the element with one record per object of `objects` (pointers or
// smart pointers to objects with getData(Package&)).
template <class Package, class Objects>
bool writePackages(WriteContext& context, const std::string& keyword, const std::vector<std::uint64_t>& extras,
                   const Objects& objects, bool writeItems = true)
{
    return writeRecordElement(
        context, keyword, Package::kSize, extras, objects.size(),
        [&](std::size_t i, std::uint8_t* bytes) {
            Package p;
            objects[i]->getData(p);
            std::memcpy(bytes, p.bytes.data(), Package::kSize);
        },
        writeItems);
}

} // namespace Tamv6m2p4i30t0
