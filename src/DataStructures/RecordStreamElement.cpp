/*
 * Stores fixed-size records as Base64 words in a text model stream, behind a header of version,
 * count and caller-defined extra numbers. The writer and the reader walk through the same sequence
 * of blank-separated words, so a change to one needs the matching change in the other. Neither
 * knows the fields of a record: callbacks fill or take one package at a time.
 */
#include "src/DataStructures/RecordStreamElement.h"

#include "src/DataStructures/Base64.h"

using Tamv6m2p4i30t0::IOMessages::Malformed;
using Tamv6m2p4i30t0::IOMessages::Truncated;
using Tamv6m2p4i30t0::ModelFormat::Tagged;

bool writeRecordElement(Tamv6m2p4i30t0::WriteContext& context, const std::string& keyword, std::size_t recordSize,
                        const std::vector<std::uint64_t>& extras, std::size_t count,
                        const std::function<void(std::size_t, std::uint8_t*)>& fill, bool writeItems)
{
    std::ostream& out = context.stream();
    const bool tagged = context.format() == Tagged;
    out << (tagged ? "<" : "\n") << keyword << (tagged ? "> " : " ");
    // With writeItems false the count goes out as 0 whatever `count` is, so a reader expects no
    // items. Two records with the single extra 5 give "1 2 5 " and then two words, each with a
    // blank behind it.
    out << 1 << ' ' << (writeItems ? count : 0) << ' ';
    for (std::uint64_t e : extras) out << e << ' ';
    if (writeItems) {
        std::vector<std::uint8_t> package(recordSize);
        std::vector<char> text(base64EncodedLength(recordSize) + 1);
        for (std::size_t i = 0; i < count; ++i) {
            std::fill(package.begin(), package.end(), std::uint8_t(0));
            fill(i, package.data());
            std::size_t written = 0;
            base64Encode(package.data(), recordSize, text.data(), text.size(), written);
            out.write(text.data(), static_cast<std::streamsize>(written));
            out << ' ';
        }
    }
    if (tagged) out << "</" << keyword << '>';
    return out.good();
}

int readRecordElement(Tamv6m2p4i30t0::ReadContext& context, const std::string& keyword, std::size_t recordSize,
                      std::size_t extraCount, RecordElementHeader& header,
                      const std::function<void(const std::uint8_t*)>& apply, bool readItems)
{
    const bool tagged = context.format() == Tagged;
    if (tagged && !context.skipPast(' ')) return context.fail(Truncated, "input ends in element " + keyword);
    RecordElementHeader h;
    if (!context.readUInt(h.version) || !context.readUInt(h.count)) return context.error();
    // extraCount is not in the stream; it must equal the number of extras the writer was given.
    for (std::size_t i = 0; i < extraCount; ++i) {
        std::uint64_t e;
        if (!context.readUInt(e)) return context.error();
        h.extras.push_back(e);
    }
    if (context.get() != ' ') return context.fail(Malformed, "expected a blank after the header of " + keyword);
    if (readItems) {
        const std::size_t maxChars = base64EncodedLength(recordSize);
        std::vector<std::uint8_t> package(recordSize);
        std::string item;
        // The count sizes no buffer, so one that is too large just runs into the end of the input
        // and fails. Earlier records have by then gone to `apply`; the caller must be able to
        // discard them.
        for (std::uint64_t r = 0; r < h.count; ++r) {
            item.clear();
            for (int c = context.get(); c != ' '; c = context.get()) {
                if (c == EOF) return context.fail(Truncated, keyword + ": input ends after " + std::to_string(r) + " of " +
                                                                 std::to_string(h.count) + " records");
                // The blank is tested first, so a word of exactly maxChars characters passes and a
                // longer one stops here.
                if (item.size() == maxChars || (tagged && c == '<'))
                    return context.fail(Malformed, keyword + ": record " + std::to_string(r) + " is malformed");
                item += static_cast<char>(c);
            }
            std::fill(package.begin(), package.end(), std::uint8_t(0));
            std::size_t decoded = 0;
            if (!base64Decode(item.data(), item.size(), package.data(), recordSize, decoded) || decoded != recordSize)
                return context.fail(Malformed, keyword + ": record " + std::to_string(r) + " does not decode to " +
                                                   std::to_string(recordSize) + " bytes");
            apply(package.data());
        }
    }
    // With readItems false this also skips the items, since Base64 has no '>'; in format 0 they
    // stay unread.
    if (tagged && !context.skipPast('>')) return context.fail(Truncated, "input ends in element " + keyword);
    header = std::move(h);
    return 0;
}
