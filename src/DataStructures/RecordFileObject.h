// A host file object whose records live in a binary file of its own in the
// scan repository: a 4-byte format tag 0x000FA001, a 4-byte record count,
// then the fixed-size records in the container's order.
//
// A checksum of the records as last loaded or saved (at the same path) lets
// save skip files that are up to date. In release mode (releaseInScan set and
// the container under a sequence scan) load is refused and save empties the
// container afterwards.
#pragma once

#include "TamLib/TreeObjects.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Tamv6m2p4i30t0 {

class RecordFileObject : public FileDataObject {
public:
    static constexpr std::uint32_t kFormatTag = 0x000FA001;
    static constexpr std::size_t kHeaderSize = 8;

    // Declared attribute 7 "ObjectHideType".
    static const AttrTable& attrTable();
    std::uint32_t getLastAttrToken() const override { return 7; }
    std::uint32_t getLastHardCodedAttrToken() const { return 7; }
    int ObjectHideType() const;
    void ObjectHideType(const int& v);

    // Creates the attributes; without a source the object is named after its
    // class and hidden. The next save writes the file.
    void init(int createType = CreateType::Default, const AttrContainer* source = nullptr) override;

    bool releaseInScan() const { return m_releaseInScan; }
    void releaseInScan(bool v) { m_releaseInScan = v; }
    std::uint32_t fileChecksum() const { return m_fileChecksum; }
    // True while releaseInScan is set and the container is under a sequence scan.
    bool releaseMode() const;

    int prepareLoad(const FileInfo* info);
    // 1 when loaded; 0 when refused, missing or invalid (nothing then changes).
    int load(const FileInfo* info);
    // 0 on success (or nothing to write); CannotOpenWrite when the file cannot
    // be created, StreamBad when writing it fails (the old file then stays).
    int save(const FileInfo* info);
    int prepareLoad(FileInfo* info) override { return prepareLoad(static_cast<const FileInfo*>(info)); }
    int load(FileInfo* info) override { return load(static_cast<const FileInfo*>(info)); }
    int save(const FileInfo& info) override { return save(&info); }

    // The container's file: the parent's name and the extension, found in the
    // repository, in its "RawScans" folder (mode 0) or else in `directory`.
    // Empty without a repository or parent, or when the name is not a plain file name.
    Vek_1_1::String getFileName(const Vek_1_1::String& directory, int mode) const override;
    Vek_1_1::String getFileNameOfMetaData(const Vek_1_1::String&, int) const override { return Vek_1_1::String(L""); }
    FileInfo getFileInfo() const override { return m_fileInfo; }
    // The cause of the last failed load or save; empty after a success.
    const std::string& lastFileError() const { return m_lastFileError; }

    // The object that holds this one: its parent in the tree, or the owner of the field.
    const Object* parentObject() const;

protected:
    struct RecordKind {
        std::size_t size;              // bytes per record
        const wchar_t* extension;      // ".feas"
        const wchar_t* missingFormat;  // log text of a missing file, one "%ls"
        const char* loadFunction;      // function name of the log lines
        const char* saveFunction;
        bool orderedChecksum;          // chained crc32 (order matters) or a sum of crc32s
    };
    virtual const RecordKind& recordKind() const = 0;
    virtual std::size_t recordCount() const = 0;
    // Calls `visit` with each record (reserved bytes zero) in the container's order.
    virtual void forEachRecord(const std::function<void(const std::uint8_t*)>& visit) const = 0;
    // The records of one load, handed over in parts of whole records.
    class RecordIntake {
    public:
        virtual ~RecordIntake() = default;
        // Records [first, first + n) of the file. The parts are disjoint and,
        // when the checksum does not depend on the order, may arrive at the
        // same time on several threads; otherwise they arrive in order.
        virtual void take(std::size_t first, const std::uint8_t* records, std::size_t n) = 0;
        // Every part arrived: the records replace the container's.
        virtual void commit() = 0;
    };
    // An intake of `count` records; dropped without commit, nothing changes.
    virtual std::unique_ptr<RecordIntake> intake(std::size_t count) = 0;
    // An intake that gathers the parts and hands all records to `replace` on commit.
    static std::unique_ptr<RecordIntake> gatheredIntake(
        std::size_t count, std::size_t recordSize,
        std::function<void(const std::uint8_t* records, std::size_t count)> replace);
    virtual void clearRecords() = 0;

private:
    std::uint32_t fold(std::uint32_t checksum, const std::uint8_t* record) const;
    std::uint32_t checksumInMemory() const;
    // The checksum of `count` records laid out one after the other.
    std::uint32_t checksumOf(const std::uint8_t* records, std::size_t count) const;
    // Reads `count` records after the header of the open file `fd` into
    // `into`, in parts; their checksum, nothing on a read error.
    std::optional<std::uint32_t> readRecords(int fd, std::size_t count, RecordIntake& into) const;
    bool underSequenceScan() const;
    int fail(int level, const char* function, int result, std::string message);
    int writeFile(const std::string& path);

    bool m_releaseInScan = false;
    FileInfo m_fileInfo;
    std::uint32_t m_fileChecksum = 0;
    Vek_1_1::String m_checksumPath;  // the file that m_fileChecksum describes
    std::string m_lastFileError;
};

} // namespace Tamv6m2p4i30t0
