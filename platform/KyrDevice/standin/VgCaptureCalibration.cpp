/*
 * Keeps a calibration record in memory and converts it to and from two stored forms: a text file
 * through OpenCV's file storage and a compressed binary block. Both writers take each sensor apart
 * into K, D, R, t and image size; both readers pass these through KyrCalibrationCheck and build a
 * CameraSensorSimpleCV from them. A reader fills a separate record and moves it over this one as
 * its last step, so a refusal halfway leaves sensors, matrices and serial number as they were. The
 * binary form has no field names, so writer and reader must handle the same fields in the same
 * order.
 */
#include "KyrDevice/VgCaptureCalibration.h"

#include "CalibrationRecordCheck.h"
#include "CheckedStorage/CheckedStorage.h"
#include "DurableFile/DurableFile.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <set>
#include <stdexcept>
#include <string>

#include <opencv2/core/persistence.hpp>
#include <zlib.h>

using Tamv6m2p4i30t0::CameraSensor;
using Tamv6m2p4i30t0::CameraSensorSimpleCV;
using Vek_1_1::String;

namespace {

// A matrix of the file storage (one whose stated size its numbers cannot fill never gets here: the check
// refuses the file).
cv::Mat readMatrix(const cv::FileNode& node)
{
    // Stays empty when the node is missing. The sensor check then refuses K, R or t, while an
    // empty D is allowed.
    cv::Mat m;
    node >> m;
    return m;
}

constexpr char kMagic[4] = {'K', 'Y', 'C', 'B'};
// fromBinary accepts exactly this number, so a change to the binary layout needs a new one, and
// blocks written earlier are then refused.
constexpr std::uint16_t kVersion = 1;
// Limit of the uncompressed payload, 67108864 bytes. It is tested when writing, and when reading
// before memory of the stated size is allocated.
constexpr std::uint32_t kMaxPayload = 64u << 20;

// Column encodings of a CV_64F matrix.
enum : std::uint8_t { kColumnFloat32 = 0, kColumnPalette = 1 };

// Appends values to a byte buffer without padding and in the byte order of the machine. T has to
// be a plain value without pointers, and callers name it explicitly so that the stored width does
// not hang on the type of the argument.
class Writer {
public:
    template <class T>
    void put(T value)
    {
        const auto* p = reinterpret_cast<const char*>(&value);
        bytes.insert(bytes.end(), p, p + sizeof(T));
    }
    void putText(const std::string& s)
    {
        put<std::uint32_t>(static_cast<std::uint32_t>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
    void putRaw(const void* data, std::size_t n)
    {
        const auto* p = static_cast<const char*>(data);
        bytes.insert(bytes.end(), p, p + n);
    }
    std::vector<char> bytes;
};

// Walks over a buffer it does not own, which must outlive it. Each read tests the remaining bytes
// first and returns false instead of running past the end. Values are copied with memcpy because
// they can lie at unaligned addresses.
class Reader {
public:
    Reader(const char* data, std::size_t size) : m_p(data), m_end(data + size) {}
    template <class T>
    bool get(T& value)
    {
        if (remaining() < sizeof(T))
            return false;
        std::memcpy(&value, m_p, sizeof(T));
        m_p += sizeof(T);
        return true;
    }
    bool getText(std::string& s)
    {
        // The stated length is compared with what is left before the text is allocated, so a false
        // length fails here.
        std::uint32_t n = 0;
        if (!get(n) || remaining() < n)
            return false;
        s.assign(m_p, n);
        m_p += n;
        return true;
    }
    bool getRaw(void* data, std::size_t n)
    {
        if (remaining() < n)
            return false;
        std::memcpy(data, m_p, n);
        m_p += n;
        return true;
    }
    std::size_t remaining() const { return static_cast<std::size_t>(m_end - m_p); }

private:
    const char* m_p;
    const char* m_end;
};

struct SensorRecord {
    cv::Mat K, D, R, t;
    cv::Size size;
};

// Brings K and D to doubles and D to a single column, whatever the sensor returns. R and t keep
// the sensor's type; putDoubles converts them for the binary form.
SensorRecord describe(const CameraSensor& sensor)
{
    SensorRecord r;
    sensor.getBestFitCVModel(r.K, r.D);
    r.K.convertTo(r.K, CV_64F);
    r.D.convertTo(r.D, CV_64F);
    r.D = r.D.reshape(1, static_cast<int>(r.D.total()));
    sensor.getExtrinsicParameters(r.R, r.t);
    r.size = sensor.imageSize();
    return r;
}

// Writes exactly `count` values so that the record has a fixed length without a stored size: four
// distortion coefficients with a count of 5 are followed by one 0.
void putDoubles(Writer& w, const cv::Mat& m, int count)
{
    cv::Mat d;
    m.convertTo(d, CV_64F);
    d = d.reshape(1, 1);
    for (int i = 0; i < count; ++i)
        w.put<double>(i < static_cast<int>(d.total()) ? d.at<double>(i) : 0.0);
}

bool getDoubles(Reader& r, cv::Mat& m, int rows, int cols)
{
    m.create(rows, cols, CV_64F);
    return r.getRaw(m.data, m.total() * sizeof(double));
}

// Chooses the encoding of one column. With up to 255 distinct values it stores each once as a
// double and then one index byte per row, which keeps the values exact; otherwise each value is
// rounded to float32. For 1000 rows with 3 distinct values the palette takes 2 + 24 + 1000 = 1026
// bytes, against 4001 as floats.
void putColumn64(Writer& w, const cv::Mat& m, int col)
{
    std::set<double> distinct;
    // Stops at the 256th distinct value, as the palette is then ruled out: its size has to fit one
    // byte.
    for (int i = 0; i < m.rows && distinct.size() <= 255; ++i)
        distinct.insert(m.at<double>(i, col));
    if (distinct.size() <= 255) {
        const std::vector<double> palette(distinct.begin(), distinct.end());
        w.put<std::uint8_t>(kColumnPalette);
        w.put<std::uint8_t>(static_cast<std::uint8_t>(palette.size()));
        for (double v : palette)
            w.put<double>(v);
        for (int i = 0; i < m.rows; ++i) {
            // The set delivered the palette in ascending order, which lower_bound needs; the value
            // itself is in it, so the position found is its index.
            const auto it = std::lower_bound(palette.begin(), palette.end(), m.at<double>(i, col));
            w.put<std::uint8_t>(static_cast<std::uint8_t>(it - palette.begin()));
        }
        return;
    }
    w.put<std::uint8_t>(kColumnFloat32);
    for (int i = 0; i < m.rows; ++i)
        w.put<float>(static_cast<float>(m.at<double>(i, col)));
}

// Fills one column of a matrix that already has its final size, since the row count is not stored
// with the column. An empty palette, an index beyond the palette and an unknown encoding are
// refused.
bool getColumn64(Reader& r, cv::Mat& m, int col)
{
    std::uint8_t mode = 0;
    if (!r.get(mode))
        return false;
    if (mode == kColumnPalette) {
        std::uint8_t count = 0;
        if (!r.get(count) || count == 0)
            return false;
        std::vector<double> palette(count);
        if (!r.getRaw(palette.data(), palette.size() * sizeof(double)))
            return false;
        for (int i = 0; i < m.rows; ++i) {
            std::uint8_t index = 0;
            if (!r.get(index) || index >= count)
                return false;
            m.at<double>(i, col) = palette[index];
        }
        return true;
    }
    if (mode != kColumnFloat32)
        return false;
    for (int i = 0; i < m.rows; ++i) {
        float v = 0;
        if (!r.get(v))
            return false;
        m.at<double>(i, col) = v;
    }
    return true;
}

void putMatrix(Writer& w, const cv::Mat& m)
{
    w.put<std::int32_t>(m.rows);
    w.put<std::int32_t>(m.cols);
    w.put<std::int32_t>(m.type());
    if (m.type() == CV_64FC1) {
        for (int c = 0; c < m.cols; ++c)
            putColumn64(w, m, c);
        return;
    }
    // The raw write takes one unbroken block, but the rows of a view into a larger matrix have
    // gaps between them; the clone closes these.
    const cv::Mat c = m.isContinuous() ? m : m.clone();
    w.putRaw(c.data, c.total() * c.elemSize());
}

bool getMatrix(Reader& r, cv::Mat& m)
{
    std::int32_t rows = 0, cols = 0, type = 0;
    if (!r.get(rows) || !r.get(cols) || !r.get(type))
        return false;
    // Negative sizes must be refused before the casts below, which would turn them into huge
    // numbers. The last condition refuses a type with bits outside OpenCV's type mask.
    if (rows < 0 || cols < 0 || CV_MAT_DEPTH(type) > CV_64F || CV_MAT_CN(type) > 4 || type != (type & CV_MAT_TYPE_MASK))
        return false;
    const std::size_t elem = CV_ELEM_SIZE(type);
    // Every element takes at least one byte, so the count is bounded by what is left.
    if (static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(cols) > r.remaining() + 1)
        return false;
    m.create(rows, cols, type);
    if (type == CV_64FC1) {
        for (int c = 0; c < cols; ++c)
            if (!getColumn64(r, m, c))
                return false;
        return true;
    }
    return r.getRaw(m.data, m.total() * elem);
}

std::string utf8(const String& s) { return s.stringAnsi(); }

} // namespace

// The caller shares ownership, so the sensor stays valid after its channel is replaced or another
// calibration is loaded.
VgCaptureCalibration::SensorPtr VgCaptureCalibration::calibration(int channel) const
{
    const auto it = m_sensors.find(channel);
    return it == m_sensors.end() ? nullptr : it->second;
}

void VgCaptureCalibration::setCameraCalibration(int channel, SensorPtr sensor)
{
    // No null pointer gets into the map; toBinary and save rely on this when they dereference each
    // sensor.
    if (sensor)
        m_sensors[channel] = std::move(sensor);
    else
        m_sensors.erase(channel);
}

std::vector<int> VgCaptureCalibration::channels() const
{
    std::vector<int> result;
    for (const auto& [channel, sensor] : m_sensors)
        result.push_back(channel);
    return result;
}

// The result shares its elements with the record, and with copies of the record, so writing into
// it changes them all. Clone it before modifying.
cv::Mat VgCaptureCalibration::getCustomMatrix(const String& name) const
{
    const auto it = m_custom.find(name.wstr());
    return it == m_custom.end() ? cv::Mat() : it->second;
}

void VgCaptureCalibration::setCustomMatrix(const String& name, const cv::Mat& matrix)
{
    if (matrix.empty())
        m_custom.erase(name.wstr());
    else
        m_custom[name.wstr()] = matrix.clone();
}

std::vector<String> VgCaptureCalibration::customMatrixNames() const
{
    std::vector<String> result;
    for (const auto& [name, matrix] : m_custom)
        result.emplace_back(name);
    return result;
}

// The payload is the serial number, the sensors and the custom matrices, each group preceded by
// its count. A sensor takes 12 bytes for channel and size and 26 doubles, 220 bytes in all. `out`
// is touched only on success.
bool VgCaptureCalibration::toBinary(std::vector<char>& out) const
{
    Writer w;
    w.putText(utf8(m_serial));
    w.put<std::uint32_t>(static_cast<std::uint32_t>(m_sensors.size()));
    for (const auto& [channel, sensor] : m_sensors) {
        const SensorRecord r = describe(*sensor);
        w.put<std::int32_t>(channel);
        w.put<std::int32_t>(r.size.width);
        w.put<std::int32_t>(r.size.height);
        putDoubles(w, r.K, 9);
        putDoubles(w, r.D, 5);
        putDoubles(w, r.R, 9);
        putDoubles(w, r.t, 3);
    }
    w.put<std::uint32_t>(static_cast<std::uint32_t>(m_custom.size()));
    for (const auto& [name, matrix] : m_custom) {
        w.putText(utf8(String(name)));
        putMatrix(w, matrix);
    }
    if (w.bytes.size() > kMaxPayload)
        return false;

    // compressBound gives the worst case for the buffer; compress2 then lowers packedSize to the
    // length really used, so that length, not the size of the vector, is what gets stored.
    uLongf packedSize = compressBound(static_cast<uLong>(w.bytes.size()));
    std::vector<char> packed(packedSize);
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                  reinterpret_cast<const Bytef*>(w.bytes.data()), static_cast<uLong>(w.bytes.size()), 9) != Z_OK)
        return false;

    // The header stays uncompressed so that it can be checked before unpacking: 4 + 2 + 4 + 4 = 14
    // bytes.
    Writer head;
    head.putRaw(kMagic, sizeof(kMagic));
    head.put<std::uint16_t>(kVersion);
    head.put<std::uint32_t>(static_cast<std::uint32_t>(w.bytes.size()));
    head.put<std::uint32_t>(static_cast<std::uint32_t>(packedSize));
    head.putRaw(packed.data(), packedSize);
    out.swap(head.bytes);
    return true;
}

bool VgCaptureCalibration::fromBinary(const std::vector<char>& in)
{
    Reader head(in.data(), in.size());
    char magic[4];
    std::uint16_t version = 0;
    std::uint32_t rawSize = 0, packedSize = 0;
    if (!head.getRaw(magic, 4) || std::memcmp(magic, kMagic, 4) != 0 || !head.get(version) || version != kVersion ||
        !head.get(rawSize) || !head.get(packedSize) || rawSize > kMaxPayload || packedSize > head.remaining())
        return false;
    // Trailing bytes (the device memory pads entries with zeros) are ignored.
    std::vector<char> raw(rawSize);
    uLongf unpackedSize = rawSize;
    // What the header reader has consumed is the total minus the remainder, here 14 bytes, and the
    // compressed data starts there.
    const auto* packed = reinterpret_cast<const Bytef*>(in.data() + (in.size() - head.remaining()));
    // zlib fails when the data needs more room than the stated size; the second condition catches
    // data that unpacks to less.
    if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &unpackedSize, packed, packedSize) != Z_OK ||
        unpackedSize != rawSize)
        return false;

    Reader r(raw.data(), raw.size());
    VgCaptureCalibration result;
    std::string serial;
    std::uint32_t sensorCount = 0;
    if (!r.getText(serial) || !r.get(sensorCount))
        return false;
    result.m_serial = String(serial);
    // The count needs no limit of its own: a repeated or unknown channel is refused, so the loop
    // ends at the sixth sensor at the latest.
    for (std::uint32_t i = 0; i < sensorCount; ++i) {
        std::int32_t channel = 0, width = 0, height = 0;
        cv::Mat K, D, R, t;
        if (!r.get(channel) || !r.get(width) || !r.get(height) || width < 0 || height < 0 || !getDoubles(r, K, 3, 3) ||
            !getDoubles(r, D, 5, 1) || !getDoubles(r, R, 3, 3) || !getDoubles(r, t, 3, 1))
            return false;
        if (!KyrCalibrationCheck::sensor(channel, width, height, K, D, R, t).empty() ||
            result.m_sensors.count(channel) != 0)
            return false;
        result.m_sensors[channel] = std::make_shared<CameraSensorSimpleCV>(K, D, R, t, cv::Size(width, height));
    }
    std::uint32_t matrixCount = 0;
    if (!r.get(matrixCount))
        return false;
    for (std::uint32_t i = 0; i < matrixCount; ++i) {
        std::string name;
        cv::Mat m;
        if (!r.getText(name) || !getMatrix(r, m) || !KyrCalibrationCheck::customMatrix(name, m).empty())
            return false;
        result.m_custom[String(name).wstr()] = m;
    }
    // Left-over payload bytes mean that the fields were not read as they were written. Padding is
    // accepted only behind the compressed data.
    if (r.remaining() != 0)
        return false;
    *this = std::move(result);
    return true;
}

bool VgCaptureCalibration::save(const String& path, const String& comment) const
{
    // The text is made in memory (YAML or XML by the path's extension) and
    // then replaces the file whole: a kill or a full disk leaves the old file.
    std::string text;
    try {
        cv::FileStorage fs(utf8(path), cv::FileStorage::WRITE | cv::FileStorage::MEMORY);
        if (!fs.isOpened())
            return false;
        fs << "serial" << utf8(m_serial);
        fs << "comment" << utf8(comment);
        // The list is written even without sensors, because loadFile refuses a file in which this
        // node is not a sequence.
        fs << "sensors" << "[";
        for (const auto& [channel, sensor] : m_sensors) {
            const SensorRecord r = describe(*sensor);
            fs << "{" << "channel" << channel << "width" << r.size.width << "height" << r.size.height << "K" << r.K
               << "D" << r.D << "R" << r.R << "t" << r.t << "}";
        }
        fs << "]";
        fs << "custom" << "[";
        for (const auto& [name, matrix] : m_custom)
            fs << "{" << "name" << utf8(String(name)) << "matrix" << matrix << "}";
        fs << "]";
        // Closes the storage, which completes the text, so it has to follow the last field.
        text = fs.releaseAndGetString();
    } catch (const cv::Exception&) {
        return false;
    }
    const std::filesystem::path file(utf8(path));
    if (text.empty() || !durable::writeText(file, text))
        return false;
    // What an earlier save that was killed left beside the file.
    durable::removeLeftTemporaries(file);
    return true;
}

bool VgCaptureCalibration::loadFile(const String& path)
{
    // Records the reason and returns false, so each refusal below is a single return. The reason
    // is the only member that a failed load changes.
    const auto refuse = [this](std::string why) {
        m_loadError = std::move(why);
        return false;
    };
    const checked::Storage storage = checked::openStorage(utf8(path));
    switch (storage.refusal) {
    case checked::Refusal::none: break;
    case checked::Refusal::missing: return refuse("it is missing");
    case checked::Refusal::notAFile: return refuse("it is not a file");
    case checked::Refusal::empty: return refuse("it is empty");
    case checked::Refusal::unreadable: return refuse("it is not a calibration file");
    case checked::Refusal::damaged: return refuse("it is not a whole calibration file");
    }
    try {
        // The nodes read below refer to this storage, so it must stay alive until the last matrix
        // is read.
        const cv::FileStorage& fs = storage.fs;
        VgCaptureCalibration result;
        std::string serial;
        fs["serial"] >> serial;
        result.m_serial = String(serial);
        const cv::FileNode sensors = fs["sensors"];
        if (!sensors.isSeq()) return refuse("it holds no sensors");
        for (const cv::FileNode& node : sensors) {
            int channel = 0, width = 0, height = 0;
            // A missing number reads as 0. Channel 0 is then refused as unknown, while a width or
            // height of 0 passes the check.
            node["channel"] >> channel;
            node["width"] >> width;
            node["height"] >> height;
            const cv::Mat K = readMatrix(node["K"]), D = readMatrix(node["D"]), R = readMatrix(node["R"]),
                          t = readMatrix(node["t"]);
            if (const std::string why = KyrCalibrationCheck::sensor(channel, width, height, K, D, R, t); !why.empty())
                return refuse(why);
            if (result.m_sensors.count(channel) != 0)
                return refuse("field \"channel\": channel " + std::to_string(channel) + " is given twice");
            result.m_sensors[channel] = std::make_shared<CameraSensorSimpleCV>(K, D, R, t, cv::Size(width, height));
        }
        const cv::FileNode custom = fs["custom"];
        // The custom list is optional: a file without it still loads, with no named matrices.
        if (!custom.empty() && custom.isSeq()) {
            for (const cv::FileNode& node : custom) {
                std::string name;
                node["name"] >> name;
                const cv::Mat m = readMatrix(node["matrix"]);
                if (name.empty()) return refuse("a custom matrix has no name");
                if (const std::string why = KyrCalibrationCheck::customMatrix(name, m); !why.empty())
                    return refuse(why);
                // An empty matrix is dropped, in line with setCustomMatrix, where storing one
                // removes the name.
                if (!m.empty())
                    result.m_custom[String(name).wstr()] = m;
            }
        }
        *this = std::move(result);
        m_loadError.clear();
        return true;
    } catch (const std::exception&) {
        // A matrix OpenCV cannot read (cv::Exception).
        return refuse("it is not a whole calibration file");
    }
}

bool VgCaptureCalibration::load(const String& path) { return loadFile(path); }

std::int64_t VgCaptureCalibration::calibrationTime(const String& path) const
{
    std::error_code ec;
    // The error_code overload keeps a missing file from throwing; any other failure to read the
    // time also ends in 0.
    const auto stamp = std::filesystem::last_write_time(utf8(path), ec);
    if (ec)
        return 0;
    // The file clock may count from another epoch, so the stamp is moved to the system clock,
    // which counts from 1970. Fractions of a second are cut off.
    const auto sys = std::chrono::file_clock::to_sys(stamp);
    return std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
}
