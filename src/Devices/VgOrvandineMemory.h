// A store of named entries in the scanner's device memory: a 128-byte
// header, a table of contents of 64 records of 32 bytes at 0x80, and the
// entries' data packed one after another from 0x880 (all little-endian).
#pragma once

#include "src/Devices/VgOrvandineBaseMemory.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class VgOrvandineMemory : public VgOrvandineBaseMemory {
public:
    static constexpr std::uint32_t kMagic = 0x0FA507EE;
    static constexpr std::uint32_t kDataStart = 0x880;
    static constexpr std::uint16_t kVersion = 0x0300;
    static constexpr int kHeaderSize = 128;
    static constexpr int kTocAddress = 0x80;
    static constexpr int kRecordSize = 32;
    static constexpr int kMaxEntries = 64;

    struct TocEntry {
        char name[8] = {}; // NUL-terminated only when shorter than 8
        std::uint32_t start = 0;
        std::uint32_t size = 0;
        std::uint8_t reserved[16] = {};
    };
    static_assert(sizeof(TocEntry) == 32);

    // With two non-zero handles the store is opened. A blank memory (header
    // and table never written) is formatted; a header that twice reads the
    // same wrong magic number otherwise is damage, and the memory is left as
    // it is.
    VgOrvandineMemory(unsigned long firstCamera, unsigned long secondCamera, Callback callback);

    // 0 accessible; -1 header unreadable; -2 wrong magic; -3 a table or
    // format transfer failed; -4 the table of contents is inconsistent.
    int accessible() const { return m_status; }
    // Whether the memory was read and found damaged (-2 or -4): only a
    // format the user agreed to writes to it.
    bool damaged() const { return m_status == -2 || m_status == -4; }
    // What is damaged, for the user; empty when nothing is.
    const std::string& damage() const { return m_damage; }
    int format();
    int addEntry(const char* name, void* data, int size);
    [[nodiscard]] int updateEntry(const char* name, void* data, int size);
    // Adds the entry when missing and updates it otherwise; the count written.
    [[nodiscard]] int putEntry(const char* name, void* data, int size);
    int getEntry(const char* name, void* buffer, int size);
    int getEntrySize(const char* name) const;
    // Each entry's name and a line feed, in table order.
    std::unique_ptr<char[]> getEntries() const;
    [[nodiscard]] int writeData(TocEntry entry, unsigned char* data);

private:
    struct Content {
        TocEntry record;
        std::vector<unsigned char> bytes;
    };

    int open();
    [[nodiscard]] int updateTOC();
    int getEntryIndex(const char* name) const;
    bool validRecord(const TocEntry& record, std::size_t index) const;
    int rebuild(int index, void* data, int size);
    [[nodiscard]] bool writeLayout(std::vector<Content>& layout);
    // Whether the header and the table of contents were never written.
    bool blank();

    std::uint8_t m_header[kHeaderSize] = {};
    int m_status = -1;
    std::string m_damage;
    std::vector<TocEntry> m_toc;
};
