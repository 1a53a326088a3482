/*
 * Keeps named data blocks in a device memory, using the base class's read and write. open() loads
 * the header into m_header and checks its magic number, then updateTOC() copies the table of
 * contents into m_toc. Adding, updating and fetching an entry load the table again first, while
 * getEntrySize() and getEntries() answer from m_toc as last loaded. A change of an entry's size
 * goes through rebuild(), which formats the memory and adds the entries again. m_status keeps the
 * outcome of loading and formatting.
 */
#include "src/Devices/VgOrvandineMemory.h"

#include "src/Base/VgLogging.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
std::uint32_t le32(const std::uint8_t* p)
{
    // The top byte is made unsigned before the shift, since 0x80 or more shifted by 24 would not
    // fit a signed int. The bytes EE 07 A5 0F give 0x0FA507EE.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void putLe32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

bool endsTable(const VgOrvandineMemory::TocEntry& e)
{
    return e.name[0] == '\0' || e.size == 0 || e.start == 0;
}

// The name field as text (it has no terminator when 8 characters long).
std::string nameOf(const VgOrvandineMemory::TocEntry& e)
{
    return std::string(e.name, strnlen(e.name, sizeof e.name));
}
// The name with every byte that is no printable ASCII as '?'.
std::string printable(std::string name)
{
    // Holds for signed and unsigned char alike: a byte from 0x80 up is either negative, so below
    // 0x20, or above 0x7E.
    for (char& c : name)
        if (c < 0x20 || c > 0x7E)
            c = '?';
    return name;
}
} // namespace

VgOrvandineMemory::VgOrvandineMemory(unsigned long firstCamera, unsigned long secondCamera, Callback callback)
    : VgOrvandineBaseMemory(firstCamera, secondCamera, callback)
{
    if (firstCamera == 0 || secondCamera == 0)
        return;
    if (open() != -2)
        return;
    // A wrong magic number counts only when a second read shows the very same
    // header: one disturbed read must not condemn the memory. Only a memory
    // never written is then formatted; any other holds what a damaged header
    // hides (the factory calibration) and is left for the user to decide.
    std::uint8_t first[kHeaderSize];
    // The copy is needed because the next open() reads into m_header again.
    std::memcpy(first, m_header, sizeof first);
    if (open() != -2 || std::memcmp(first, m_header, sizeof first) != 0) {
        // Two wrong but different headers count as a disturbed transfer, so -1 replaces -2 and
        // damaged() stays false. Any other result of the second open() stands.
        if (m_status == -2) {
            KYR_LOG(1, L"device memory header reads differ, memory left as it is");
            m_status = -1;
        }
        return;
    }
    if (blank()) {
        format();
        return;
    }
    char text[96];
    std::snprintf(text, sizeof text, "its header is damaged (magic number 0x%08X, not 0x%08X)", le32(m_header), kMagic);
    m_damage = text;
    KYR_LOG(1, L"device memory: %hs; memory left as it is", m_damage.c_str());
    m_status = -2;
}

bool VgOrvandineMemory::blank()
{
    std::vector<unsigned char> bytes(static_cast<std::size_t>(kTocAddress + kRecordSize * kMaxEntries));
    // A short read counts as not blank, so the constructor does not format a memory it could not
    // read in full.
    if (read(0, bytes.data(), static_cast<int>(bytes.size())) != static_cast<int>(bytes.size()))
        return false;
    const auto all = [&bytes](unsigned char value) {
        return std::all_of(bytes.begin(), bytes.end(), [value](unsigned char b) { return b == value; });
    };
    return all(0xFF) || all(0x00);
}

int VgOrvandineMemory::open()
{
    KYR_LOG(1000, L" VgOrvandineBaseMemory size: %d", static_cast<int>(getMemorySize()));
    if (read(0, m_header, kHeaderSize) != kHeaderSize) {
        m_status = -1;
        return -1;
    }
    if (le32(m_header) != kMagic) {
        m_status = -2;
        return -2;
    }
    return updateTOC();
}

bool VgOrvandineMemory::validRecord(const TocEntry& record, std::size_t index) const
{
    // The greater of the two, so that a header value below 0x880 cannot let an entry reach into
    // the header or the table.
    const std::uint64_t dataStart = std::max<std::uint32_t>(le32(m_header + 4), kDataStart);
    // The sum is 64-bit because a 32-bit one could wrap: start 0xFFFFFFE0 with size 0x40 would end
    // at 0x20 and pass the size check.
    const std::uint64_t start = record.start, end = start + record.size;
    if (record.size % kRecordSize != 0 || start < dataStart || end > getMemorySize())
        return false;
    for (std::size_t i = 0; i < index; ++i) {
        const std::uint64_t s = m_toc[i].start, e = s + m_toc[i].size;
        // The ranges are half-open, so neighbours may touch: 0x880 to 0x8C0 and 0x8C0 to 0x900 do
        // not overlap.
        if (start < e && s < end)
            return false;
    }
    return true;
}

int VgOrvandineMemory::updateTOC()
{
    KYR_LOG(5, L"Load EEPROM data. Version %d.%d", m_header[8], m_header[9]);
    m_toc.clear();
    for (int i = 0; i < kMaxEntries; ++i) {
        TocEntry e;
        // The record is read straight into the struct, so its numbers are taken in the host's byte
        // order, unlike the header's, which go through le32().
        if (read(kTocAddress + kRecordSize * i, reinterpret_cast<unsigned char*>(&e), kRecordSize) != kRecordSize) {
            m_status = -3;
            return -3;
        }
        if (endsTable(e))
            break;
        const std::string name = nameOf(e);
        KYR_LOG(5, L"EEPROM entry %hs size %d start 0x%x", name.c_str(), static_cast<int>(e.size), e.start);
        if (!validRecord(e, m_toc.size())) {
            KYR_LOG(1, L"EEPROM entry %hs (start 0x%x size %u) is inconsistent, memory not used", name.c_str(),
                    e.start, e.size);
            char text[160];
            std::snprintf(text, sizeof text,
                          "entry %d (\"%s\", start 0x%x, size %u) of its table of contents is damaged", i + 1,
                          printable(name).c_str(), e.start, e.size);
            m_damage = text;
            // One bad record discards the whole table, so lookups find nothing.
            m_toc.clear();
            m_status = -4;
            return -4;
        }
        m_toc.push_back(e);
    }
    m_status = 0;
    return 0;
}

// Writes a fresh header and 64 empty records, then has open() read them back as a check. The data
// area is not erased; its bytes merely lose the records pointing to them.
int VgOrvandineMemory::format()
{
    std::memset(m_header, 0, sizeof m_header);
    putLe32(m_header, kMagic);
    putLe32(m_header + 4, kDataStart);
    m_header[8] = kVersion & 0xFF;
    m_header[9] = kVersion >> 8;
    KYR_LOG(1000, L" try to write header %d bytes", kHeaderSize);
    if (const int n = write(0, m_header, kHeaderSize); n != kHeaderSize) {
        KYR_LOG(1000, L"written %d bytes", n);
        m_status = -3;
        return -1;
    }
    for (int i = 0; i < kMaxEntries; ++i) {
        KYR_LOG(1000, L" try to write header entry %d", i);
        TocEntry blank;
        // Empty records must be written out: in memory full of 0xFF a record would seem to have a
        // name and a size of 0xFFFFFFFF, no multiple of 32, and updateTOC() would report damage.
        if (write(kTocAddress + kRecordSize * i, reinterpret_cast<unsigned char*>(&blank), kRecordSize) != kRecordSize) {
            m_status = -3;
            return -1;
        }
    }
    if (open() != 0)
        return -1;
    m_damage.clear();
    return 0;
}

int VgOrvandineMemory::getEntryIndex(const char* name) const
{
    // At most 8 characters are compared, because a full name field has no terminator. The first
    // match wins.
    for (std::size_t i = 0; i < m_toc.size(); ++i)
        if (std::strncmp(m_toc[i].name, name, sizeof m_toc[i].name) == 0)
            return static_cast<int>(i);
    return -1;
}

// Appends an entry and returns size. Failures are -1 for bad arguments or an unusable or full
// table, -2 for a bad name, -3 for no room, -4 for the data write and -5 for the record write.
int VgOrvandineMemory::addEntry(const char* name, void* data, int size)
{
    // A record of size 0 would end the table and hide every entry after it.
    if (size < 1 || size % kRecordSize != 0 || !data || updateTOC() != 0)
        return -1;
    if (static_cast<int>(m_toc.size()) >= kMaxEntries)
        return -1;
    if (!name || name[0] == '\0' || std::strlen(name) > 8)
        return -2;
    TocEntry record;
    std::memcpy(record.name, name, std::strlen(name));
    record.start = m_toc.empty() ? le32(m_header + 4) : m_toc.back().start + m_toc.back().size;
    record.size = static_cast<std::uint32_t>(size);
    if (static_cast<std::uint64_t>(record.start) + record.size > getMemorySize()) {
        KYR_LOG(1000, L" VgMemory out of memory");
        return -3;
    }
    // Data goes first and its record second, so a failed data write leaves no record pointing at
    // incomplete data.
    if (write(static_cast<int>(record.start), static_cast<unsigned char*>(data), size) != size) {
        KYR_LOG(1000, L" EEPROM write error");
        KYR_LOG(1000, L" data write failed");
        return -4;
    }
    // The record takes the slot after the loaded ones: with two entries, 0x80 + 32 * 2 = 0xC0.
    const int at = kTocAddress + kRecordSize * static_cast<int>(m_toc.size());
    if (write(at, reinterpret_cast<unsigned char*>(&record), kRecordSize) != kRecordSize)
        return -5;
    m_toc.push_back(record);
    return size;
}

// Replaces an entry's data, in place when the size is the same. A size of 0, for which data may be
// null, removes the entry and returns 0.
int VgOrvandineMemory::updateEntry(const char* name, void* data, int size)
{
    if (size % kRecordSize != 0 || (size >= 1 && !data) || updateTOC() != 0)
        return -1;
    const int index = name ? getEntryIndex(name) : -1;
    if (index < 0)
        return -1;
    if (size >= 1 && m_toc[index].size == static_cast<std::uint32_t>(size)) {
        if (write(static_cast<int>(m_toc[index].start), static_cast<unsigned char*>(data), size) != size) {
            KYR_LOG(1000, L" EEPROM write error");
            return -1;
        }
        return size;
    }
    return rebuild(index, data, size);
}

int VgOrvandineMemory::putEntry(const char* name, void* data, int size)
{
    return getEntrySize(name) < 0 ? addEntry(name, data, size) : updateEntry(name, data, size);
}

bool VgOrvandineMemory::writeLayout(std::vector<Content>& layout)
{
    if (format() != 0)
        return false;
    // Only the name and bytes of each Content are used; addEntry() computes new starts, which
    // closes the gaps.
    for (Content& c : layout) {
        const std::string name = nameOf(c.record);
        const int size = static_cast<int>(c.bytes.size());
        if (addEntry(name.c_str(), c.bytes.data(), size) != size)
            return false;
    }
    return true;
}

// A size change packs the store anew: every entry is read first (nothing is
// touched when a read fails), the memory is formatted and the entries are
// added back in their order. When a transfer fails on the way, the former
// contents are written back, and the change is reported as failed.
int VgOrvandineMemory::rebuild(int index, void* data, int size)
{
    std::vector<Content> before;
    for (const TocEntry& e : m_toc) {
        Content c{e, std::vector<unsigned char>(e.size)};
        if (read(static_cast<int>(e.start), c.bytes.data(), static_cast<int>(e.size)) != static_cast<int>(e.size)) {
            KYR_LOG(1, L"device memory entry %hs unreadable, nothing changed", nameOf(e).c_str());
            return -1;
        }
        before.push_back(std::move(c));
    }
    std::vector<Content> after;
    for (int i = 0; i < static_cast<int>(before.size()); ++i) {
        if (i != index) {
            // Copied, not moved, since the former list is still needed if the rewrite fails.
            after.push_back(before[i]);
        } else if (size >= 1) {
            const auto* bytes = static_cast<const unsigned char*>(data);
            after.push_back({before[i].record, std::vector<unsigned char>(bytes, bytes + size)});
        }
    }
    std::uint64_t total = 0;
    for (const Content& c : after)
        total += c.bytes.size();
    // Checked before format() clears the table, so a change that does not fit leaves the memory
    // untouched. Entries of 64 and 96 bytes, the first grown to 128, need 2176 + 128 + 96 = 2400
    // bytes.
    if (le32(m_header + 4) + total > getMemorySize()) {
        KYR_LOG(1000, L" VgMemory out of memory");
        return -3;
    }
    if (writeLayout(after))
        return size;
    KYR_LOG(1, L"device memory rebuild failed, writing the former entries back");
    // Each attempt starts over with format(). A successful one still returns -1, as the requested
    // change was not made, but leaves m_status at 0.
    for (int attempt = 0; attempt < 3; ++attempt)
        if (writeLayout(before))
            return -1;
    KYR_LOG(1, L"device memory could not be restored");
    m_status = -3;
    return -1;
}

int VgOrvandineMemory::getEntry(const char* name, void* buffer, int size)
{
    if (updateTOC() != 0)
        return -1;
    const int index = name ? getEntryIndex(name) : -1;
    if (index < 0)
        return -1;
    const TocEntry& e = m_toc[index];
    // Compared as signed 64-bit, since a negative size converted to unsigned would look like a
    // huge buffer.
    if (static_cast<std::int64_t>(e.size) > size)
        return -2;
    const int n = read(static_cast<int>(e.start), static_cast<unsigned char*>(buffer), static_cast<int>(e.size));
    KYR_LOG(1000, L"read OK %d Bytes", n);
    return n == static_cast<int>(e.size) ? n : -3;
}

int VgOrvandineMemory::getEntrySize(const char* name) const
{
    const int index = name ? getEntryIndex(name) : -1;
    return index < 0 ? -1 : static_cast<int>(m_toc[index].size);
}

std::unique_ptr<char[]> VgOrvandineMemory::getEntries() const
{
    // Up to 8 characters and a line feed per entry. make_unique zeroes the array, so the spare
    // bytes terminate the text, and an empty table gives an empty string.
    const std::size_t length = m_toc.size() * 9 + 2;
    auto text = std::make_unique<char[]>(length);
    std::size_t at = 0;
    for (const TocEntry& e : m_toc) {
        const std::string name = nameOf(e);
        std::memcpy(text.get() + at, name.data(), name.size());
        at += name.size();
        text[at++] = '\n';
    }
    return text;
}

int VgOrvandineMemory::writeData(TocEntry entry, unsigned char* data)
{
    // Start and size are used as the caller gives them; m_toc is neither consulted nor changed.
    const int size = static_cast<int>(entry.size);
    if (write(static_cast<int>(entry.start), data, size) != size) {
        KYR_LOG(1000, L" EEPROM write error");
        return -1;
    }
    return size;
}
