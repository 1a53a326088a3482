/*
 * Stores a scan as a binary data file and a text of metadata lines, and reads both back. writeData
 * puts a header, the raw records and a CRC into a stream; readDataSize and readData both pass
 * through openData, which checks the header and the file length before anything is allocated. For
 * metadata, metaOf gathers a Meta from a point set and writeMeta prints it, while readMeta parses
 * one and applyMeta sets it on a point set. The readers return IOMessages codes and change the
 * caller's outputs only once their checks have passed.
 */
#include "ScanFile.h"

#include "TamLib/IOMessages.h"

#include "DurableFile/DurableFile.h"
#include "Parallel/ParallelRanges.h"

#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

namespace Tamv6m2p4i30t0::ScanFile {

namespace {

// All eight bytes count, including the closing zero: openData compares the whole array.
constexpr char kMagic[8] = {'K', 'Y', 'R', 'S', 'C', 'A', 'N', '\0'};
constexpr std::uint32_t kVersion = 1;
// Stored in each header, so a file is refused once sizeof(ScanPoint) differs. Reordering fields
// without changing the size is not noticed this way; that needs a new kVersion.
constexpr std::uint32_t kRecordSize = sizeof(ScanPoint);
// 8 + 4 * 4 = 24 bytes: magic at 0, version at 8, rows at 12, columns at 16, record size at 20.
// The records start at 24.
constexpr std::size_t kHeaderSize = sizeof(kMagic) + 4 * sizeof(std::uint32_t);
constexpr const char* kMetaMagic = "KyrScanMeta 1";

void putU32(std::ostream& out, std::uint32_t v)
{
    // Lowest byte first whatever the host's byte order, so 258 is written as 2, 1, 0, 0; getU32
    // reverses this.
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    out.write(reinterpret_cast<const char*>(b), 4);
}

std::uint32_t getU32(const unsigned char* b)
{
    // The top byte is widened to unsigned before the shift because a value of 128 or more would
    // otherwise move into the sign bit of an int.
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

// zlib's CRC-32 of `length` bytes, in one pass (zlib takes at most 4 GB a call).
uLong crcOfBytes(const Bytef* bytes, std::size_t length)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    while (length > 0) {
        // Chunks of at most 1 GiB fit zlib's uInt length; the running crc carries over from one
        // chunk to the next.
        const auto chunk = static_cast<uInt>(std::min<std::size_t>(length, 1u << 30));
        crc = crc32(crc, bytes, chunk);
        bytes += chunk;
        length -= chunk;
    }
    return crc;
}

// The records are checksummed (and read) in parts at the same time; zlib's
// crc32_combine joins the parts' CRCs into the one-pass value.
constexpr std::size_t kPartBytes = std::size_t{1} << 17;

// Rounds up, and gives 0 parts for 0 bytes. 300000 bytes make 3 parts: two of 131072 and a last
// one of 37856. partLength needs k below partsOf(length), or its unsigned subtraction wraps.
std::size_t partsOf(std::size_t length) { return (length + kPartBytes - 1) / kPartBytes; }
std::size_t partLength(std::size_t length, std::size_t k) { return std::min(kPartBytes, length - k * kPartBytes); }

// The CRCs must be in file order, with `length` the total they cover, since crc32_combine needs
// the byte count of the part being appended. With no parts the result is zlib's initial value, the
// same as crcOfBytes gives for zero bytes.
std::uint32_t joined(const std::vector<uLong>& crcs, std::size_t length)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    for (std::size_t k = 0; k < crcs.size(); ++k)
        crc = k == 0 ? crcs[0] : crc32_combine(crc, crcs[k], static_cast<z_off_t>(partLength(length, k)));
    return static_cast<std::uint32_t>(crc);
}

std::uint32_t crcOf(const std::vector<ScanPoint>& records)
{
    const auto* bytes = reinterpret_cast<const Bytef*>(records.data());
    const std::size_t length = records.size() * kRecordSize;
    std::vector<uLong> crcs(partsOf(length));
    // Isolated: a caller may hold a lock that another range of an enclosing loop would wait for.
    parallel::isolate([&] {
        parallel::forEachIndex(crcs.size(), [&](std::size_t k) {
            // Each index writes only its own slot, so the vector needs no lock.
            crcs[k] = crcOfBytes(bytes + k * kPartBytes, partLength(length, k));
        });
    });
    return joined(crcs, length);
}

// Owns the descriptor for one read. open() gives -1 on failure, which openData reports and the
// destructor skips; copying is deleted because two owners would close the same descriptor twice.
struct FileDescriptor {
    explicit FileDescriptor(const std::filesystem::path& file) : fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~FileDescriptor()
    {
        if (fd >= 0) ::close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    const int fd;
};

// Checks the header of the file opened as `data`; 0 with the sizes.
int openData(const std::filesystem::path& file, const FileDescriptor& data, int& rows, int& cols)
{
    if (data.fd < 0) return IOMessages::CannotOpenRead;
    unsigned char header[kHeaderSize];
    // A file too short to hold the header ends here as Malformed; Truncated is kept for a good
    // header with too few bytes after it.
    if (!durable::readAt(data.fd, header, kHeaderSize, 0)) return IOMessages::Malformed;
    if (std::memcmp(header, kMagic, sizeof(kMagic)) != 0) return IOMessages::Malformed;
    const std::uint32_t version = getU32(header + 8);
    const std::uint32_t r = getU32(header + 12), c = getU32(header + 16), size = getU32(header + 20);
    constexpr auto kMax = static_cast<std::uint32_t>(std::numeric_limits<int>::max());
    // Rows and columns must fit an int, as the callers hold them in one. Either both are zero or
    // neither is: 0 x 0 is an empty scan, 0 x 5 is refused.
    if (version != kVersion || size != kRecordSize || r > kMax || c > kMax || (r == 0) != (c == 0))
        return IOMessages::Malformed;
    std::error_code ec;
    const std::uintmax_t bytes = std::filesystem::file_size(file, ec);
    // Header, records and the 4-byte CRC. Widening r first makes the product 64-bit: 100000 x
    // 100000 points would already overflow 32 bits.
    const std::uintmax_t expected = kHeaderSize + std::uintmax_t{r} * c * kRecordSize + 4;
    // A failed size query also counts as Truncated. Since the length must match exactly, surplus
    // bytes after the CRC are refused as well.
    if (ec || bytes < expected) return IOMessages::Truncated;
    if (bytes > expected) return IOMessages::Malformed;
    rows = static_cast<int>(r);
    cols = static_cast<int>(c);
    return IOMessages::Ok;
}

// Keeps free text on one line of the metadata. The percent sign is escaped too, so that text which
// already contains "%0A" is stored as "%250A" and comes back as "%0A", not as a line break.
std::string escape(const std::string& text)
{
    std::string out;
    for (char ch : text) {
        if (ch == '\n') out += "%0A";
        else if (ch == '\t') out += "%09";
        else if (ch == '\r') out += "%0D";
        else if (ch == '%') out += "%25";
        else out += ch;
    }
    return out;
}

std::string unescape(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Needs two characters after the percent sign; a shorter tail such as the one in "50%" is
        // copied as it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            const std::string code = text.substr(i + 1, 2);
            if (code == "0A") out += '\n';
            else if (code == "09") out += '\t';
            else if (code == "0D") out += '\r';
            else if (code == "25") out += '%';
            else {
                // An unknown code keeps its percent sign, and the loop goes on with the very next
                // character, so nothing is dropped.
                out += text[i];
                continue;
            }
            // Skips the two code digits; the loop's own increment steps past the percent sign.
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string number(double v)
{
    std::ostringstream s;
    // 17 significant digits are enough for a double to be read back to exactly the same value.
    s.precision(17);
    s << v;
    return s.str();
}

} // namespace

bool writeData(std::ostream& out, int rows, int cols, const std::vector<ScanPoint>& records)
{
    // Checked before the first byte goes out, so a mismatch between dimensions and record count
    // leaves the stream untouched. The factors are widened before multiplying to avoid int
    // overflow.
    if (rows < 0 || cols < 0 || records.size() != static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols))
        return false;
    out.write(kMagic, sizeof(kMagic));
    putU32(out, kVersion);
    putU32(out, static_cast<std::uint32_t>(rows));
    putU32(out, static_cast<std::uint32_t>(cols));
    putU32(out, kRecordSize);
    // The records go out as they lie in memory, unlike the header fields with their fixed byte
    // order.
    out.write(reinterpret_cast<const char*>(records.data()),
              static_cast<std::streamsize>(records.size() * kRecordSize));
    // The CRC covers the records only, not the header.
    putU32(out, crcOf(records));
    return static_cast<bool>(out);
}

int readDataSize(const std::filesystem::path& file, int& rows, int& cols)
{
    const FileDescriptor data(file);
    return openData(file, data, rows, cols);
}

int readData(const std::filesystem::path& file, int& rows, int& cols, std::vector<ScanPoint>& records,
             std::int64_t maxPoints)
{
    const FileDescriptor data(file);
    int r = 0, c = 0;
    if (const int result = openData(file, data, r, c)) return result;
    const std::int64_t total = static_cast<std::int64_t>(r) * c;
    // A negative maxPoints means all points. For a 4 x 5 file, 7 reads the first 7 records, while
    // 20 or more reads the whole grid.
    const std::int64_t count = maxPoints < 0 ? total : std::min(total, maxPoints);
    std::vector<ScanPoint> read(static_cast<std::size_t>(count));
    const bool whole = count == total;
    // Each part is checksummed by the thread that read it, while it is in the cache.
    auto* bytes = reinterpret_cast<unsigned char*>(read.data());
    const std::size_t length = read.size() * kRecordSize;
    std::vector<uLong> crcs(partsOf(length));
    std::atomic<bool> cutShort{false};
    parallel::isolate([&] {
        parallel::forEachIndex(crcs.size(), [&](std::size_t k) {
            // Each part has its own offset in both file and buffer, so the parts can be read in
            // any order.
            const std::size_t first = k * kPartBytes, n = partLength(length, k);
            if (!durable::readAt(data.fd, bytes + first, n, kHeaderSize + first)) {
                // The return ends this part only; other parts may still run, and the flag is
                // looked at after the loop.
                cutShort = true;
                return;
            }
            // A partial read has no stored value to compare with, as the file's CRC covers all
            // records, so it goes unchecked.
            if (whole) crcs[k] = crcOfBytes(bytes + first, n);
        });
    });
    if (cutShort) return IOMessages::Truncated;
    if (whole) {
        unsigned char stored[4];
        // Here `length` spans all the records, so the stored CRC follows directly.
        if (!durable::readAt(data.fd, stored, 4, kHeaderSize + length)) return IOMessages::Truncated;
        if (getU32(stored) != joined(crcs, length)) return IOMessages::StreamBad;
        rows = r;
        cols = c;
    } else {
        // A partial read no longer fills the grid and is reported as a single column: 7 points
        // become 7 x 1, none become 0 x 0.
        rows = static_cast<int>(count);
        cols = count ? 1 : 0;
    }
    // Reached only after every check, so a failed read leaves the caller's records and sizes as
    // they were.
    records.swap(read);
    return IOMessages::Ok;
}

// Values the point set doesn't have keep Meta's defaults. The scan header fields are filled only
// if the object is a ScanDataXYZ.
Meta metaOf(const PointSet& pointSet)
{
    Meta m;
    m.normals = pointSet.normalsAvailable();
    if (pointSet.hasReflStat()) {
        m.hasReflStat = true;
        m.reflMin = pointSet.reflStat().min;
        m.reflMax = pointSet.reflStat().max;
        m.reflType = pointSet.reflStatType();
    }
    if (pointSet.hasDistStat()) {
        m.hasDistStat = true;
        m.distMin = pointSet.distStat().min;
        m.distMax = pointSet.distStat().max;
    }
    if (const auto* xyz = dynamic_cast<const ScanDataXYZ*>(&pointSet)) {
        m.id = xyz->getUuid();
        m.scannerType = xyz->name();
        m.storageFactor = xyz->storageFactor();
        m.pointCloud = xyz->isPointCloud();
        m.maxDistance = xyz->maxDistance();
        m.startPhi = xyz->startPhi();
        m.endPhi = xyz->endPhi();
        m.startTheta = xyz->startTheta();
        m.endTheta = xyz->endTheta();
        m.description = xyz->description();
    }
    return m;
}

// The statistics are passed on together with their has-flags, even when a flag is false.
// scannerType and storageFactor are not applied here; a caller that needs them takes them from the
// Meta.
void applyMeta(const Meta& meta, PointSet& pointSet)
{
    pointSet.setNormalsAvailable(meta.normals);
    pointSet.setReflStat(StatisticValLimits<double>(meta.reflMin, meta.reflMax), meta.hasReflStat, meta.reflType);
    StatisticValLimitsRounded<double> distance;
    distance.min = meta.distMin;
    distance.max = meta.distMax;
    pointSet.setDistStat(distance, meta.hasDistStat);
    if (auto* xyz = dynamic_cast<ScanDataXYZ*>(&pointSet)) {
        // An empty id leaves the object with the one it already has.
        if (!meta.id.empty()) xyz->setUuid(meta.id);
        xyz->setIsPointCloud(meta.pointCloud);
        xyz->setMaxDistance(meta.maxDistance);
        xyz->setStartPhi(meta.startPhi);
        xyz->setEndPhi(meta.endPhi);
        xyz->setStartTheta(meta.startTheta);
        xyz->setEndTheta(meta.endTheta);
        xyz->setDescription(meta.description);
    }
}

bool writeMeta(std::ostream& out, const Meta& m)
{
    // Each entry is a key, a space and its value on one line, so free text has to go through
    // escape(). The keys must match those looked up in readMeta.
    const auto text = [](const Vek_1_1::String& s) { return escape(s.stringAnsi()); };
    out << kMetaMagic << '\n'
        << "id " << m.id.str().stringAnsi() << '\n'
        << "scanner " << text(m.scannerType) << '\n'
        << "storageFactor " << number(m.storageFactor) << '\n'
        << "pointCloud " << m.pointCloud << '\n'
        << "normals " << m.normals << '\n'
        << "maxDistance " << number(m.maxDistance) << '\n'
        << "phi " << number(m.startPhi) << ' ' << number(m.endPhi) << '\n'
        << "theta " << number(m.startTheta) << ' ' << number(m.endTheta) << '\n'
        << "descName " << text(m.description.name) << '\n'
        << "descFile " << text(m.description.fileName) << '\n'
        << "descText " << text(m.description.text) << '\n'
        << "descFlags " << m.description.flags << '\n'
        << "descValue " << m.description.value << '\n'
        << "descId " << m.description.id.str().stringAnsi() << '\n'
        << "reflStat " << m.hasReflStat << ' ' << number(m.reflMin) << ' ' << number(m.reflMax) << ' '
        << m.reflType << '\n'
        << "distStat " << m.hasDistStat << ' ' << number(m.distMin) << ' ' << number(m.distMax) << '\n';
    return static_cast<bool>(out);
}

int readMeta(const std::filesystem::path& file, Meta& meta)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) return IOMessages::CannotOpenRead;
    std::string line;
    // The first line must match exactly; a trailing carriage return is enough for Malformed.
    if (!std::getline(in, line) || line != kMetaMagic) return IOMessages::Malformed;
    std::map<std::string, std::string> values;
    while (std::getline(in, line)) {
        // Splits at the first space only, so "descName Hall 2 east" gives the value "Hall 2 east".
        // A repeated key keeps its last value, and unknown keys are ignored.
        const auto space = line.find(' ');
        if (space == std::string::npos) values[line] = "";
        else values[line.substr(0, space)] = line.substr(space + 1);
    }
    Meta m;
    const auto text = [&](const char* key) { return Vek_1_1::String(unescape(values[key])); };
    // A missing or empty id is accepted and leaves `out` unchanged; any other text must parse.
    const auto id = [&](const char* key, Uuid& out) {
        return values[key].empty() || out.fromStr(Vek_1_1::String(values[key]));
    };
    // Joins the numeric values into one stream, in exactly the order the extraction below takes
    // them. Lines such as phi and reflStat supply several values, so a new field has to be added
    // at the same position in both lists.
    std::istringstream numbers(values["storageFactor"] + ' ' + values["pointCloud"] + ' ' + values["normals"] + ' ' +
                               values["maxDistance"] + ' ' + values["phi"] + ' ' + values["theta"] + ' ' +
                               values["descFlags"] + ' ' + values["descValue"] + ' ' + values["reflStat"] + ' ' +
                               values["distStat"]);
    numbers >> m.storageFactor >> m.pointCloud >> m.normals >> m.maxDistance >> m.startPhi >> m.endPhi >>
        m.startTheta >> m.endTheta >> m.description.flags >> m.description.value >> m.hasReflStat >> m.reflMin >>
        m.reflMax >> m.reflType >> m.hasDistStat >> m.distMin >> m.distMax;
    if (!numbers || !id("id", m.id) || !id("descId", m.description.id)) return IOMessages::Malformed;
    m.scannerType = text("scanner");
    m.description.name = text("descName");
    m.description.fileName = text("descFile");
    m.description.text = text("descText");
    // Assigned last, so the caller's Meta stays unchanged when parsing fails.
    meta = m;
    return IOMessages::Ok;
}

} // namespace Tamv6m2p4i30t0::ScanFile
