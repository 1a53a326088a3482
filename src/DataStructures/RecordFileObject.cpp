/*
 * Loads and saves an object's records as one file: a header with format tag and count, then
 * fixed-size records. The derived class supplies the record kind, the intake for loading and the
 * iteration for saving. Loading checks the header, reads and checksums the records in parts and
 * replaces the object's records at the very end. The checksum and path of the last load or save
 * are remembered, so that saving unchanged records to the same file can be skipped. In release
 * mode load does nothing and save drops the records from memory afterwards.
 */
#include "src/DataStructures/RecordFileObject.h"

#include "src/DataStructures/DeclaredAttr.h"
#include "src/DataStructures/RecordBytes.h"
#include "src/DataStructures/RecordCrc.h"
#include "src/DataStructures/RepositoryFileName.h"

#include "src/Base/ParallelLoop.h"
#include "src/Base/VgLogging.h"

#include "DurableFile/DurableFile.h"
#include "TamLib/IOMessages.h"
#include "TamLib/ScanDataRepository.h"
#include "VekBase/File.h"
#include "VekBase/TamClass.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <numeric>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::String;

namespace {

constexpr std::uint32_t kHideType = 7;

using FileHandle = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The handle closes the file on every return path; when fopen fails it is null and nothing is
// closed.
FileHandle openFile(const std::string& path, const char* mode)
{
    return FileHandle(std::fopen(path.c_str(), mode), &std::fclose);
}

// `length` bytes from `offset` on; false on an error or an early end.

const AttrContainer* holderOf(const AttrContainer& object)
{
    // A tree object with a parent answers that parent; everything else falls back to its owner.
    if (const auto* o = dynamic_cast<const Object*>(&object); o && o->getParent()) return o->getParent();
    return object.getOwner();
}

} // namespace

const AttrTable& RecordFileObject::attrTable()
{
    static const AttrTable table({
        {kHideType, String(L"ObjectHideType"), AttrType::Int, AttrDefFlag::Hidden},
        {kHideType + 1, String(), AttrType::RunTime, AttrDefFlag::TableEnd},
    });
    return table;
}

int RecordFileObject::ObjectHideType() const { return DeclaredAttr::get<int>(*this, kHideType); }
void RecordFileObject::ObjectHideType(const int& v) { DeclaredAttr::set(*this, kHideType, v); }

void RecordFileObject::init(int createType, const AttrContainer* source)
{
    {
        // The inner scope ends the blocking before the defaults below are set.
        BlockUpdateObservers block;
        FileDataObject::init(createType, source);
        createAttributes(attrTable(), createType, source);
    }
    if (!source || createType == CreateType::NoSource) {
        setName(getClassType()->name(), NameFlag::Plain);
        ObjectHideType(1);
    }
    // The null path tells save that no file is known to match, so the first save cannot be skipped
    // on a chance match of checksums. This applies to objects made from a source too.
    m_fileChecksum = 0;
    m_checksumPath = String();
}

// Null when there is no holder or when the holder is an attribute container but not an Object.
const Object* RecordFileObject::parentObject() const { return dynamic_cast<const Object*>(holderOf(*this)); }

bool RecordFileObject::underSequenceScan() const
{
    // The class is found by its registered name; while it is not registered, no object counts as
    // being under a scan.
    const Vek_1_1::TamClass* scanClass = Vek_1_1::TamClass::find(String(L"SequenceScan"));
    if (!scanClass) return false;
    // The walk starts with the object itself and follows the holders up to the root.
    for (const AttrContainer* o = this; o; o = holderOf(*o))
        if (o->getClassType()->isDerivedFrom(scanClass)) return true;
    return false;
}

// The flag takes effect only below a sequence scan, so moving the object in the tree can change
// the answer.
bool RecordFileObject::releaseMode() const { return m_releaseInScan && underSequenceScan(); }

std::uint32_t RecordFileObject::fold(std::uint32_t checksum, const std::uint8_t* record) const
{
    const RecordKind& kind = recordKind();
    // For ordered kinds each record continues the CRC of those before it. Otherwise the records'
    // separate CRCs are added modulo 2^32, which gives the same sum in any order: 0xFFFFFFFF and 2
    // make 1 either way round.
    return kind.orderedChecksum ? recordCrc(checksum, record, kind.size) : checksum + recordCrc(0, record, kind.size);
}

std::uint32_t RecordFileObject::checksumOf(const std::uint8_t* records, std::size_t count) const
{
    // Starting from 0 lets the results for several blocks be added up for unordered kinds. Results
    // for ordered kinds cannot be combined that way, so readRecords chains those itself.
    std::uint32_t c = 0;
    for (std::size_t i = 0; i < count; ++i) c = fold(c, records + i * recordKind().size);
    return c;
}

// Hands the records after the header to the intake and returns their checksum, or nothing when a
// part could not be read. The intake may then have received some parts already, so the caller must
// not commit it.
std::optional<std::uint32_t> RecordFileObject::readRecords(int fd, std::size_t count, RecordIntake& into) const
{
    const RecordKind& kind = recordKind();
    // Parts small enough to stay in the cache while they are checksummed and
    // taken in. When the order of the records does not matter to the checksum,
    // the parts are read at the same time and their checksums summed.
    constexpr std::size_t kPartRecords = 2048, kPartsPerTask = 4;
    // Rounds up: 5000 records make three parts of 2048, 2048 and 904. No records make no parts and
    // the checksum 0.
    const std::size_t parts = (count + kPartRecords - 1) / kPartRecords;
    std::vector<std::uint32_t> sums(parts, 0);
    // Shared by all tasks: after one failure the others stop before their next part.
    std::atomic<bool> failed{false};
    std::uint32_t chained = 0;
    const auto readParts = [&](std::size_t begin, std::size_t end) {
        // Each task has its own buffer, reused for all its parts.
        std::vector<std::uint8_t> buffer(kPartRecords * kind.size);
        for (std::size_t k = begin; k < end && !failed; ++k) {
            // The last part may be short: for k = 2 of 5000 records, first is 4096 and n is 5000 -
            // 4096 = 904.
            const std::size_t first = k * kPartRecords, n = std::min(count, first + kPartRecords) - first;
            // The offset is given with each read, so tasks can share the descriptor without moving
            // a common file position. It also makes the buffered header read before this
            // irrelevant.
            if (!durable::readAt(fd, buffer.data(), n * kind.size, kHeaderSize + first * kind.size)) {
                failed = true;
                return;
            }
            // The chained value needs no lock because ordered kinds run through one call, part
            // after part. In the other case each task writes only the sums of its own parts.
            if (kind.orderedChecksum)
                for (std::size_t i = 0; i < n; ++i) chained = fold(chained, buffer.data() + i * kind.size);
            else
                sums[k] = checksumOf(buffer.data(), n);
            // For unordered kinds this is called from several threads at once and in any order of
            // parts, so an intake must cope with concurrent calls for separate ranges.
            into.take(first, buffer.data(), n);
        }
    };
    if (kind.orderedChecksum)
        readParts(0, parts);
    else
        Kyr::Tools::forEachRange(parts, readParts, kPartsPerTask);
    if (failed) return std::nullopt;
    // The 32-bit start value makes the sum wrap just as fold does, so it equals the checksum
    // computed in memory.
    return kind.orderedChecksum ? chained : std::accumulate(sums.begin(), sums.end(), std::uint32_t{0});
}

// Builds an intake for classes that want all records in one block: the parts are collected in a
// buffer, and the object's own records stay as they are until commit calls the given function.
std::unique_ptr<RecordFileObject::RecordIntake> RecordFileObject::gatheredIntake(
    std::size_t count, std::size_t recordSize, std::function<void(const std::uint8_t*, std::size_t)> replace)
{
    class Gathered : public RecordIntake {
    public:
        Gathered(std::size_t count, std::size_t size, std::function<void(const std::uint8_t*, std::size_t)> replace)
            : m_records(count * size), m_count(count), m_size(size), m_replace(std::move(replace))
        {
        }
        void take(std::size_t first, const std::uint8_t* records, std::size_t n) override
        {
            // The buffer has its full size from the start, so parts for separate ranges are copied
            // to separate places without a lock.
            std::copy(records, records + n * m_size, m_records.begin() + static_cast<std::ptrdiff_t>(first * m_size));
        }
        void commit() override { m_replace(m_records.data(), m_count); }

    private:
        std::vector<std::uint8_t> m_records;
        std::size_t m_count, m_size;
        std::function<void(const std::uint8_t*, std::size_t)> m_replace;
    };
    return std::make_unique<Gathered>(count, recordSize, std::move(replace));
}

// Must agree with readRecords for the same records, or save would rewrite unchanged files. For
// ordered kinds, forEachRecord therefore has to deliver the order in which the records are
// written.
std::uint32_t RecordFileObject::checksumInMemory() const
{
    std::uint32_t c = 0;
    forEachRecord([&](const std::uint8_t* record) { c = fold(c, record); });
    return c;
}

// Keeps and logs the message with the file's path, then returns the given result unchanged, so
// callers can report and leave in one statement.
int RecordFileObject::fail(int level, const char* function, int result, std::string message)
{
    m_lastFileError = m_fileInfo.dataPath.stringAnsi() + ": " + message;
    VgLogging::log(__FILE__, __LINE__, function, level, L"%hs", m_lastFileError.c_str());
    return result;
}

int RecordFileObject::prepareLoad(const FileInfo* info)
{
    if (info) m_fileInfo = *info;
    return 0;
}

// Returns 1 when the records were replaced and 0 in every other case. Before commit, a failure
// leaves the records, checksum and remembered path as they were.
int RecordFileObject::load(const FileInfo* info)
{
    // Leaves before the file information is taken over.
    if (releaseMode()) return 0;
    if (info) m_fileInfo = *info;
    const RecordKind& kind = recordKind();
    const String path = m_fileInfo.dataPath;
    FileHandle file = openFile(path.stringAnsi(), "rb");
    if (!file) {
        // A missing file has its own message format in the record kind and does not go through
        // fail.
        VgLogging::log(__FILE__, __LINE__, kind.loadFunction, 3, kind.missingFormat, path.c_str());
        m_lastFileError = path.stringAnsi() + ": not found";
        return 0;
    }
    std::uint8_t header[kHeaderSize];
    if (std::fread(header, 1, kHeaderSize, file.get()) != kHeaderSize)
        return fail(3, kind.loadFunction, 0, "the file is too short for its header");
    const auto tag = RecordBytes::take<std::uint32_t>(header, 0);
    const auto count = RecordBytes::take<std::uint32_t>(header, 4);
    if (tag != kFormatTag) {
        char text[64];
        std::snprintf(text, sizeof text, "wrong format tag 0x%08X (expected 0x%08X)", tag, kFormatTag);
        return fail(3, kind.loadFunction, 0, text);
    }
    std::error_code ec;
    const std::uintmax_t fileSize = std::filesystem::file_size(std::filesystem::path(path.stringAnsi()), ec);
    if (ec) return fail(3, kind.loadFunction, 0, "cannot tell the file size: " + ec.message());
    // The full header has been read, so the size is expected to cover it. Only whole records
    // count: with 100-byte records, 1050 bytes after the header hold 10, and an announced 11 is
    // refused. The test comes before the intake is made, so a damaged count cannot demand a huge
    // buffer.
    const std::uintmax_t whole = (fileSize - kHeaderSize) / kind.size;
    if (count > whole)
        return fail(3, kind.loadFunction, 0,
                    "the file announces " + std::to_string(count) + " records but holds " + std::to_string(whole));
    const std::unique_ptr<RecordIntake> records = intake(count);
    const std::optional<std::uint32_t> checksum = readRecords(::fileno(file.get()), count, *records);
    if (!checksum) return fail(3, kind.loadFunction, 0, "reading the records failed");
    const std::uintmax_t bytes = std::uintmax_t{count} * kind.size;
    // Surplus bytes are logged but do not fail the load.
    if (fileSize - kHeaderSize > bytes)
        VgLogging::log(__FILE__, __LINE__, kind.loadFunction, 5, L"%ls: %llu bytes after the last record ignored",
                       path.c_str(), static_cast<unsigned long long>(fileSize - kHeaderSize - bytes));
    // From here on the object holds the file's records, and the checksum and path are set to match
    // them.
    records->commit();
    m_fileChecksum = *checksum;
    m_checksumPath = path;
    m_lastFileError.clear();
    return 1;
}

int RecordFileObject::save(const FileInfo* info)
{
    if (info) m_fileInfo = *info;
    const String path = m_fileInfo.dataPath;
    const std::string file = path.stringAnsi();
    const bool exists = std::filesystem::exists(std::filesystem::path(file));
    const std::uint32_t checksum = checksumInMemory();
    // All conditions are needed: the file may have been deleted, and a save to another path must
    // write even unchanged records.
    if (exists && !m_checksumPath.isNull() && m_checksumPath == path && checksum == m_fileChecksum) {
        // The file already holds these records, so they can be dropped without writing.
        if (releaseMode()) clearRecords();
        m_lastFileError.clear();
        return 0;
    }
    // An empty container writes no new file, but replaces an older one (its
    // records must not come back on the next load) by the header alone.
    if (recordCount() > 0 || exists)
        if (const int result = writeFile(file)) return result;
    // Reached only when nothing had to be written or the writing succeeded. After a failure the
    // old checksum and the records remain, so the next save tries again.
    m_fileChecksum = checksum;
    m_checksumPath = path;
    m_lastFileError.clear();
    // Comes after the write, which still needs the records.
    if (releaseMode()) clearRecords();
    return 0;
}

int RecordFileObject::writeFile(const std::string& path)
{
    const RecordKind& kind = recordKind();
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A bare file name has an empty parent path and skips this test. With the error code, a folder
    // that cannot be examined counts as missing instead of throwing.
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec))
        return fail(1, kind.saveFunction, IOMessages::CannotOpenWrite, "cannot create the file: no folder " + folder.string());
    std::string error;
    const bool written = durable::writeFile(
        path,
        [&](std::ostream& out) {
            std::uint8_t header[kHeaderSize];
            RecordBytes::put(header, 0, kFormatTag);
            // forEachRecord must deliver exactly this many records: with fewer the next load
            // refuses the file, with more it ignores the rest.
            RecordBytes::put(header, 4, static_cast<std::uint32_t>(recordCount()));
            out.write(reinterpret_cast<const char*>(header), kHeaderSize);
            forEachRecord([&](const std::uint8_t* record) {
                out.write(reinterpret_cast<const char*>(record), static_cast<std::streamsize>(kind.size));
            });
            // A failed write leaves the stream in its error state, so one test after the last
            // record covers all of them.
            return static_cast<bool>(out);
        },
        &error);
    if (!written)
        return fail(1, kind.saveFunction, IOMessages::StreamBad, "writing the file failed (" + error + "); the previous file is kept");
    return 0;
}

String RecordFileObject::getFileName(const String& directory, int mode) const
{
    const Object* parent = parentObject();
    // The file is named after the parent, so without one the result is empty even if the object
    // itself finds a repository.
    ScanDataRepository* repository = parent ? parent->findScanRepository() : findScanRepository();
    if (!repository || !parent) return String(L"");
    return repositoryFileName(*repository, parent->getName() + String(recordKind().extension), directory, mode);
}

} // namespace Tamv6m2p4i30t0
