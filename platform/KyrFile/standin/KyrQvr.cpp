/*
 * Writes and reads recordings of multi-channel camera frames. A file is a header, one checksummed
 * record per frame, an index of frame offsets and a trailer that points to the index. Writing runs
 * from writeOpen() and addChannel() through newFrame(), the per-frame setters and flushFrame() to
 * close(). Reading runs from open() through grab(), which loads a frame's packed images, to
 * retrieveChannelImg(), which unpacks one of them. Both directions share m_frame, m_offsets and
 * m_channels, so an object either writes or reads, and opening in one direction closes the other.
 */
#include "KyrFile/KyrQvr.h"

#include "KyrFile/KyrCompress.h"
#include "KyrQvrBytes.h"
#include "KyrQvrJpeg.h"

#include "Parallel/ParallelRanges.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace {

constexpr char kHeaderMagic[8] = {'K', 'Y', 'R', 'Q', 'V', 'R', '0', '1'};
constexpr char kTrailerMagic[8] = {'K', 'Y', 'R', 'Q', 'E', 'N', 'D', '1'};
constexpr std::uint32_t kVersion = 1;
constexpr std::uint32_t kFrameMagic = 0x314D5246; // "FRM1"
constexpr std::uint32_t kIndexMagic = 0x31584449; // "IDX1"
// Three u32 values stand before the payload of frame and index records alike; an offset in the
// index points at the first of them.
constexpr std::size_t kRecordHead = 12;           // magic, size, CRC
// Eight bytes of index offset, then the eight of kTrailerMagic.
constexpr std::size_t kTrailerSize = 16;
constexpr std::uint32_t kMaxHeaderBody = 1u << 20;
constexpr std::uint64_t kMaxImageBytes = 1ull << 28; // 256 MiB per image

// These values are stored in the file with each image, so a changed number would make existing
// recordings unreadable.
enum Encoding : std::uint8_t { kRaw = 0, kZlib = 1, kPredicted = 2, kJpeg = 3, kJpegMosaic = 4 };

using KyrQvrBytes::Reader;
using KyrQvrBytes::Writer;

// The image format that stores 8-bit images as JPEG.
bool lossyFormat(std::string format)
{
    // The cast to unsigned char is needed because toupper is undefined for negative values. The
    // text is a copy, so the caller's setting keeps its case; ".tjg" matches, "tjg" without the
    // dot does not.
    for (char& c : format)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return format == ".TJG";
}

std::uint32_t crcOf(const std::vector<std::uint8_t>& bytes)
{
    return KyrCompress::crc32(0, bytes.data(), bytes.size());
}

// Checks a type number read from a file before OpenCV macros and cv::Mat use it. Rebuilding the
// type from its depth and channel count and comparing rejects numbers with further bits set.
// CV_8UC3 passes, five channels do not.
bool validType(int type)
{
    return type >= 0 && CV_MAT_DEPTH(type) <= CV_64F && CV_MAT_CN(type) >= 1 && CV_MAT_CN(type) <= 4 &&
           type == CV_MAKETYPE(CV_MAT_DEPTH(type), CV_MAT_CN(type));
}

// Difference of every byte to the byte `lag` places to its left, per row.
void predict(const cv::Mat& image, std::vector<std::uint8_t>& out, std::size_t lag)
{
    // With lag 2 the row 10, 200, 13, 198 becomes 10, 200, 3, 254: the first two bytes have no
    // left partner and are copied, and 198 - 200 wraps modulo 256.
    const std::size_t rowBytes = image.cols * image.elemSize();
    out.resize(rowBytes * image.rows);
    for (int r = 0; r < image.rows; ++r) {
        const std::uint8_t* src = image.ptr<std::uint8_t>(r);
        std::uint8_t* dst = out.data() + rowBytes * r;
        const std::size_t head = std::min(lag, rowBytes);
        std::memcpy(dst, src, head);
        for (std::size_t i = head; i < rowBytes; ++i)
            dst[i] = static_cast<std::uint8_t>(src[i] - src[i - lag]);
    }
}

// Reverses predict() in place and must use the same lag. It has to run from left to right, since
// each sum needs the byte on its left already restored: 254 + 200 wraps back to 198.
void unpredict(cv::Mat& image, std::size_t lag)
{
    const std::size_t rowBytes = image.cols * image.elemSize();
    for (int r = 0; r < image.rows; ++r) {
        std::uint8_t* row = image.ptr<std::uint8_t>(r);
        for (std::size_t i = lag; i < rowBytes; ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + row[i - lag]);
    }
}

// Compressed images are cut into strips of rows, each its own zlib stream, so
// that they are packed and unpacked in parallel: u32 strip count, u32 rows per
// strip, u32 stored size of each strip, then the streams.
constexpr std::uint32_t kStripRows = 64;

// Packs the rows in plain, which must lie without padding between them; rows must not be zero,
// which encode() ensures by leaving early on empty images. On failure out is left untouched.
bool deflateStrips(const std::vector<std::uint8_t>& plain, int rows, int level, std::vector<std::uint8_t>& out)
{
    const std::size_t rowBytes = plain.size() / static_cast<std::size_t>(rows);
    // Rounds up: 130 rows give (130 + 63) / 64 = 3 strips of 64, 64 and 2 rows.
    const std::uint32_t strips = (static_cast<std::uint32_t>(rows) + kStripRows - 1) / kStripRows;
    std::vector<std::vector<std::uint8_t>> packed(strips);
    std::atomic<bool> ok{true}; // cleared by any strip that fails
    parallel::forEachIndex(strips, [&](std::size_t k) {
        const std::size_t first = k * kStripRows * rowBytes;
        const std::size_t size = std::min<std::size_t>(kStripRows * rowBytes, plain.size() - first);
        packed[k].resize(compressBound(static_cast<uLong>(size)));
        // Run-length matches only: as small as full matching on sensor
        // noise, and much faster.
        z_stream z{};
        if (deflateInit2(&z, level, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK) {
            ok = false;
            // Ends only this strip's work. The other strips still run, and the flag is looked at
            // once all are done.
            return;
        }
        z.next_in = const_cast<Bytef*>(plain.data() + first);
        z.avail_in = static_cast<uInt>(size);
        z.next_out = packed[k].data();
        z.avail_out = static_cast<uInt>(packed[k].size());
        // The whole strip goes in with one call, so anything but Z_STREAM_END means that the
        // stream is not complete.
        if (deflate(&z, Z_FINISH) != Z_STREAM_END)
            ok = false;
        // Cuts the buffer from its worst-case size to the bytes produced; putParts() stores this
        // size and the reader finds the next strip by it.
        packed[k].resize(z.total_out);
        deflateEnd(&z);
    });
    if (!ok)
        return false;
    out.clear();
    Writer w(out);
    w.put<std::uint32_t>(strips);
    w.put<std::uint32_t>(kStripRows);
    KyrQvrBytes::putParts(w, packed);
    return true;
}

// Unpacks into image, which must already have its final size and type and rows without gaps,
// because strips are written at plain byte offsets from image.data. After a failure the pixels may
// be partly filled.
bool inflateStrips(const std::vector<std::uint8_t>& stored, cv::Mat& image)
{
    Reader r(stored.data(), stored.size());
    const auto strips = r.get<std::uint32_t>();
    const auto stripRows = r.get<std::uint32_t>();
    // The strip count must be the one that the image height and the stored strip height give. The
    // height comes from the file and not from kStripRows, so files with another strip height stay
    // readable.
    if (!r.ok() || stripRows == 0 || strips != (static_cast<std::uint32_t>(image.rows) + stripRows - 1) / stripRows)
        return false;
    std::vector<KyrQvrBytes::Part> parts;
    if (!KyrQvrBytes::getParts(r, strips, parts) || !r.atEnd())
        return false;
    const std::size_t rowBytes = image.cols * image.elemSize();
    const std::size_t total = rowBytes * image.rows;
    std::atomic<bool> ok{true}; // cleared by any strip that fails
    parallel::forEachIndex(strips, [&](std::size_t k) {
        const std::size_t first = k * stripRows * rowBytes;
        const std::size_t size = std::min<std::size_t>(static_cast<std::size_t>(stripRows) * rowBytes, total - first);
        // Goes in as the room for this strip and comes back as the bytes unpacked; a strip that
        // yields fewer is refused as well.
        uLongf n = static_cast<uLongf>(size);
        if (uncompress(image.data + first, &n, parts[k].first, parts[k].second) != Z_OK || n != size)
            ok = false;
    });
    return ok;
}

std::uint64_t streamSize(std::istream& in)
{
    // An earlier read that hit the end leaves error bits set, and seeking would then fail.
    in.clear();
    in.seekg(0, std::ios::end);
    const auto end = in.tellg();
    return end < 0 ? 0 : static_cast<std::uint64_t>(end);
}

// Reads exactly size bytes from an absolute offset; a short read counts as failure. The stream
// position moves, so callers give the offset each time.
bool readAt(std::istream& in, std::uint64_t offset, void* data, std::size_t size)
{
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(static_cast<char*>(data), static_cast<std::streamsize>(size));
    return static_cast<std::size_t>(in.gcount()) == size;
}

} // namespace

KyrQvr::KyrQvr() : KyrQvr(Settings()) {}

KyrQvr::KyrQvr(Settings settings) : m_settings(std::move(settings)) {}

KyrQvr::~KyrQvr()
{
    // Finishes a file still being written, so that it gets its index and trailer.
    close(true);
}

// Returns false so that a caller can store the message and leave in one statement.
bool KyrQvr::fail(std::string message)
{
    m_error = std::move(message);
    return false;
}

// ---- writing ----------------------------------------------------------------

bool KyrQvr::writeOpen(const std::string& path)
{
    // Closing first finishes a recording still being written. Only an empty file is created here:
    // the header waits for the first written frame or close(), so channels can still be added.
    close(true);
    m_error.clear();
    m_out = std::fopen(path.c_str(), "wb");
    if (!m_out)
        return fail("cannot create '" + path + "'");
    m_headerWritten = false;
    m_written = 0;
    m_offsets.clear();
    m_channels.clear();
    m_frame = Frame();
    return true;
}

// Works only between writeOpen() and the writing of the header, since the header holds the channel
// table. An id given twice replaces its entry in place, so the table has one size per id.
bool KyrQvr::addChannel(int channel, int width, int height, int kind)
{
    if (!m_out || m_headerWritten || width < 0 || height < 0)
        return fail("channels are added before the first frame");
    for (Channel& c : m_channels)
        if (c.id == channel) {
            c = {channel, width, height, kind};
            return true;
        }
    m_channels.push_back({channel, width, height, kind});
    return true;
}

// Discards whatever the current frame held, including images not yet flushed. The per-frame
// setters therefore have to be called after this and before flushFrame().
void KyrQvr::newFrame(double timestamp, std::uint32_t flags)
{
    m_frame = Frame();
    m_frame.started = true;
    m_frame.timestamp = timestamp;
    m_frame.flags = flags;
}

void KyrQvr::setTemperatures(float laser, float hub)
{
    m_frame.laserTemperature = laser;
    m_frame.hubTemperature = hub;
}

void KyrQvr::currentFrameColorGains(std::uint8_t master, std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    m_frame.gains[0] = master;
    m_frame.gains[1] = red;
    m_frame.gains[2] = green;
    m_frame.gains[3] = blue;
}

void KyrQvr::currentFrameIrExposureTime(float ms, int camera)
{
    // There are two exposure slots; other camera numbers are ignored.
    if (camera == 0 || camera == 1)
        m_frame.irExposure[camera] = ms;
}

// Null when the frame has no entry for the channel. The pointer goes stale as soon as an image is
// added to the frame, because the vector may move its elements.
KyrQvr::Image* KyrQvr::imageOf(int channel)
{
    for (Image& i : m_frame.images)
        if (i.channel == channel)
            return &i;
    return nullptr;
}

const KyrQvr::Image* KyrQvr::imageOf(int channel) const
{
    for (const Image& i : m_frame.images)
        if (i.channel == channel)
            return &i;
    return nullptr;
}

// Returns 0, or -1 when no frame is started or the frame already has maxChannels entries. A second
// image for the same channel replaces the pixels but keeps flags set before.
int KyrQvr::writeChannelImg(int channel, const cv::Mat& image)
{
    if (!m_out || !m_frame.started)
        return -1;
    Image* slot = imageOf(channel);
    if (!slot) {
        if (static_cast<int>(m_frame.images.size()) >= m_settings.maxChannels)
            return -1;
        m_frame.images.push_back(Image());
        slot = &m_frame.images.back();
        slot->channel = channel;
    }
    // A deep copy, so the caller may reuse its buffer at once although packing happens later in
    // flushFrame().
    image.copyTo(slot->pixels);
    return 0;
}

// Flags may come before the image: an entry without pixels is then made, which writeChannelImg()
// fills later. If no image follows, the entry is stored empty and its flags can still be read
// back.
void KyrQvr::addChannelFlag(int channel, std::uint32_t flag)
{
    if (!m_out || !m_frame.started)
        return;
    if (Image* slot = imageOf(channel)) {
        slot->flags |= flag;
        return;
    }
    if (static_cast<int>(m_frame.images.size()) >= m_settings.maxChannels)
        return;
    Image i;
    i.channel = channel;
    i.flags = flag;
    m_frame.images.push_back(std::move(i));
}

// Fills stored, encoding and the shape fields from pixels. It changes nothing but the given image,
// which lets flushFrame() run it for several images in parallel.
void KyrQvr::encode(Image& image) const
{
    // A view into a larger image has gaps between its rows; the clone closes them, as the copy
    // below takes all bytes in one run.
    const cv::Mat dense = image.pixels.isContinuous() ? image.pixels : image.pixels.clone();
    image.rows = dense.rows;
    image.cols = dense.cols;
    image.type = dense.empty() ? 0 : dense.type();
    image.encoding = kRaw;
    // The raw bytes are the fallback and the size to beat: a packed form replaces them only when
    // it is smaller.
    image.stored.assign(dense.data, dense.data + dense.total() * dense.elemSize());
    if (image.stored.empty())
        return;
    if (lossyFormat(m_settings.format) && KyrQvrJpeg::storable(image.type)) {
        const bool colour = image.channel == kColourChannel;
        const bool mosaic = colour && image.type == CV_8UC1;
        const int quality = colour ? m_settings.jpegQuality : infraredJpegQuality(m_settings.jpegQuality);
        std::vector<std::uint8_t> jpeg;
        // A tiny image can come out larger than its pixels: it is then kept losslessly.
        if (KyrQvrJpeg::encode(dense, mosaic, quality, jpeg) && jpeg.size() < image.stored.size()) {
            image.stored = std::move(jpeg);
            image.encoding = mosaic ? kJpegMosaic : kJpeg;
            return;
        }
    }
    const std::string& c = m_settings.compress;
    // The first character is the zlib level and a P after it turns on prediction: "6P" means level
    // 6 with prediction, "0" keeps the pixels raw, and empty text or a first character that is no
    // digit means level 1.
    const int level = !c.empty() && c[0] >= '0' && c[0] <= '9' ? c[0] - '0' : 1;
    if (level == 0)
        return;
    const bool predictor = c.size() > 1 && (c[1] == 'P' || c[1] == 'p') && dense.depth() == CV_8U;
    std::vector<std::uint8_t> predicted;
    // The lag is two pixels, so in a mosaic a cell is compared with the nearest cell of the same
    // plane in its row. retrieveChannelImg() has to use the same lag.
    if (predictor)
        predict(dense, predicted, 2 * dense.elemSize());
    std::vector<std::uint8_t> packed;
    if (!deflateStrips(predictor ? predicted : image.stored, dense.rows, level, packed) ||
        packed.size() >= image.stored.size())
        return; // stays raw
    image.stored = std::move(packed);
    image.encoding = predictor ? kPredicted : kZlib;
}

// Appends head and payload at the end of the file. m_written moves on only after success, so a
// caller that needs the record's offset must take it before the call.
bool KyrQvr::writeRecord(std::uint32_t magic, const std::vector<std::uint8_t>& payload)
{
    const std::uint32_t head[3] = {magic, static_cast<std::uint32_t>(payload.size()), crcOf(payload)};
    // Flushing after each record hands it to the system at once, so findFrames() can find it even
    // if close() is never reached.
    if (std::fwrite(head, sizeof(head), 1, m_out) != 1 ||
        (!payload.empty() && std::fwrite(payload.data(), payload.size(), 1, m_out) != 1) || std::fflush(m_out) != 0)
        return fail(std::string("write failed: ") + std::strerror(errno));
    m_written += sizeof(head) + payload.size();
    return true;
}

bool KyrQvr::writeHeader()
{
    // The body is built apart because its size and checksum are stored around it. readHeader()
    // takes the fields in this same order.
    std::vector<std::uint8_t> body;
    Writer w(body);
    w.putText(m_deviceType);
    w.putText(m_serialNumber);
    w.put<float>(m_startPair.first);
    w.put<float>(m_startPair.second);
    w.put<std::uint32_t>(static_cast<std::uint32_t>(m_channels.size()));
    for (const Channel& c : m_channels) {
        w.put<std::int32_t>(c.id);
        w.put<std::int32_t>(c.width);
        w.put<std::int32_t>(c.height);
        w.put<std::int32_t>(c.kind);
    }
    std::vector<std::uint8_t> all;
    Writer h(all);
    h.putBytes(kHeaderMagic, sizeof(kHeaderMagic));
    h.put<std::uint32_t>(kVersion);
    h.put<std::uint32_t>(static_cast<std::uint32_t>(body.size()));
    h.putBytes(body.data(), body.size());
    h.put<std::uint32_t>(crcOf(body));
    if (std::fwrite(all.data(), all.size(), 1, m_out) != 1 || std::fflush(m_out) != 0)
        return fail(std::string("write failed: ") + std::strerror(errno));
    m_written += all.size();
    m_headerWritten = true;
    return true;
}

void KyrQvr::isSnapshot(bool on)
{
    if (on)
        m_frame.flags |= kSnapshot;
    else
        m_frame.flags &= ~kSnapshot;
}

// Packs and writes the current frame. Returns 0 also for a frame left out on purpose, and -1 when
// no frame is started or writing fails.
int KyrQvr::flushFrame()
{
    if (!m_out || !m_frame.started)
        return -1;
    // When only snapshots are kept, other frames are dropped before the header is written, so they
    // do not yet close the channel table.
    if (m_snapshotsOnly && !(m_frame.flags & kSnapshot)) {
        m_frame = Frame();
        return 0;
    }
    if (!m_headerWritten && !writeHeader())
        return -1;
    std::vector<Image>& images = m_frame.images;
    // Each call has its own image, so no locking is needed. The vector must not grow while this
    // runs.
    parallel::forEachIndex(images.size(), [&](std::size_t i) { encode(images[i]); });

    std::vector<std::uint8_t> payload;
    std::size_t total = 64;
    for (const Image& i : images)
        total += 32 + i.stored.size();
    // The estimates cover the fixed fields, 52 bytes per frame and 25 per image, so the payload is
    // filled without growing again.
    payload.reserve(total);
    Writer w(payload);
    // The number of frames written so far, which is this frame's index. The fields from here on
    // must keep the order in which readFrameAt() takes them.
    w.put<std::uint32_t>(static_cast<std::uint32_t>(m_offsets.size()));
    w.put<double>(m_frame.timestamp);
    w.put<std::uint32_t>(m_frame.flags);
    w.put<std::int32_t>(m_frame.captureMode);
    w.put<float>(m_frame.laserTemperature);
    w.put<float>(m_frame.hubTemperature);
    w.putBytes(m_frame.gains, 4);
    w.put<std::int32_t>(m_frame.irGain);
    w.put<float>(m_frame.colorExposure);
    w.put<float>(m_frame.irExposure[0]);
    w.put<float>(m_frame.irExposure[1]);
    w.put<std::uint32_t>(static_cast<std::uint32_t>(images.size()));
    for (const Image& i : images) {
        w.put<std::int32_t>(i.channel);
        w.put<std::uint32_t>(i.flags);
        w.put<std::int32_t>(i.rows);
        w.put<std::int32_t>(i.cols);
        w.put<std::int32_t>(i.type);
        w.put<std::uint8_t>(i.encoding);
        w.put<std::uint32_t>(static_cast<std::uint32_t>(i.stored.size()));
        w.putBytes(i.stored.data(), i.stored.size());
    }
    // Taken before writeRecord(), which advances m_written past the record.
    const std::uint64_t offset = m_written;
    // A second flush without newFrame() is refused, also after a failed write.
    m_frame.started = false;
    if (!writeRecord(kFrameMagic, payload))
        return -1;
    // Only frames written in full enter the index.
    m_offsets.push_back(offset);
    return 0;
}

// Ends writing or reading and can be called repeatedly. The channel table and the device fields
// stay, so they can still be asked for afterwards.
void KyrQvr::close(bool)
{
    if (m_out) {
        // A recording without frames still gets a header, followed by an index with count 0.
        if (m_headerWritten || writeHeader()) {
            std::vector<std::uint8_t> payload;
            Writer w(payload);
            w.put<std::uint32_t>(static_cast<std::uint32_t>(m_offsets.size()));
            for (std::uint64_t o : m_offsets)
                w.put<std::uint64_t>(o);
            const std::uint64_t indexOffset = m_written;
            // The trailer goes last and only after a complete index. Without it open() finds the
            // frames by walking the records.
            if (writeRecord(kIndexMagic, payload)) {
                std::vector<std::uint8_t> trailer;
                Writer t(trailer);
                t.put<std::uint64_t>(indexOffset);
                t.putBytes(kTrailerMagic, sizeof(kTrailerMagic));
                std::fwrite(trailer.data(), trailer.size(), 1, m_out);
            }
        }
        std::fclose(m_out);
        m_out = nullptr;
    }
    m_snapshotsOnly = false;
    m_in.reset();
    m_offsets.clear();
    m_frame = Frame();
    m_current = -1;
    m_next = 0;
    m_ended = false;
}

// ---- reading ----------------------------------------------------------------

bool KyrQvr::open(const std::string& path)
{
    auto in = std::make_unique<std::ifstream>(path, std::ios::binary);
    if (!*in) {
        // The earlier recording is closed here too, so a failed open does not leave its frames
        // within reach.
        close(true);
        return fail("cannot open '" + path + "'");
    }
    return open(std::move(in));
}

// Takes over the stream. A bad header fails the open, while a missing or damaged index does not,
// as the frames are then searched for.
bool KyrQvr::open(std::unique_ptr<std::istream> in)
{
    close(true);
    m_error.clear();
    m_tail = Tail();
    m_channels.clear();
    m_in = std::move(in);
    if (!m_in || !readHeader()) {
        m_in.reset();
        return false;
    }
    // Taken once; later bounds checks use this size.
    m_fileSize = streamSize(*m_in);
    // readIndex() sets m_offsets only when the whole index holds up, so nothing half-read remains
    // for the fallback.
    if (!readIndex(m_fileSize))
        findFrames(m_fileSize);
    // Backward playing starts at the last frame. With no frames this gives -1, which grab() treats
    // as the end.
    m_next = m_settings.invert ? static_cast<long>(m_offsets.size()) - 1 : 0;
    return true;
}

bool KyrQvr::readHeader()
{
    // Eight bytes of magic, then version and body size as u32.
    std::uint8_t head[16];
    if (!readAt(*m_in, 0, head, sizeof(head)) || std::memcmp(head, kHeaderMagic, 8) != 0)
        return fail("not a recording");
    std::uint32_t version = 0, bodySize = 0;
    std::memcpy(&version, head + 8, 4);
    std::memcpy(&bodySize, head + 12, 4);
    if (version != kVersion)
        return fail("unknown recording version " + std::to_string(version));
    // The checksum can only be tested once the body is read, so the size is bounded before memory
    // is taken for it.
    if (bodySize > kMaxHeaderBody)
        return fail("damaged header");
    std::vector<std::uint8_t> body(bodySize + 4);
    if (!readAt(*m_in, sizeof(head), body.data(), body.size()))
        return fail("damaged header");
    std::uint32_t crc = 0;
    std::memcpy(&crc, body.data() + bodySize, 4);
    if (KyrCompress::crc32(0, body.data(), bodySize) != crc)
        return fail("header checksum mismatch");
    Reader r(body.data(), bodySize);
    m_deviceType = r.getText();
    m_serialNumber = r.getText();
    m_startPair.first = r.get<float>();
    m_startPair.second = r.get<float>();
    const auto count = r.get<std::uint32_t>();
    // A count larger than the body ends the loop at the first read past the end, and the check
    // after it then refuses the header.
    for (std::uint32_t i = 0; r.ok() && i < count; ++i) {
        Channel c;
        c.id = r.get<std::int32_t>();
        c.width = r.get<std::int32_t>();
        c.height = r.get<std::int32_t>();
        c.kind = r.get<std::int32_t>();
        if (r.ok())
            m_channels.push_back(c);
    }
    if (!r.ok())
        return fail("damaged header");
    // The first record follows the 16-byte head, the body and its 4-byte checksum. Offsets below
    // this are refused in readIndex().
    m_dataStart = sizeof(head) + body.size();
    return true;
}

// Loads the frame offsets by way of the trailer. Any mismatch returns false without a message,
// since open() then turns to findFrames().
bool KyrQvr::readIndex(std::uint64_t fileSize)
{
    // Also keeps the unsigned subtractions below from wrapping on a short file.
    if (fileSize < m_dataStart + kRecordHead + kTrailerSize)
        return false;
    std::uint8_t trailer[kTrailerSize];
    if (!readAt(*m_in, fileSize - kTrailerSize, trailer, kTrailerSize) ||
        std::memcmp(trailer + 8, kTrailerMagic, 8) != 0)
        return false;
    std::uint64_t at = 0;
    std::memcpy(&at, trailer, 8);
    std::uint32_t head[3];
    // The index must end exactly where the trailer begins. With three frames its payload is 4 + 3
    // * 8 = 28 bytes, so the record starts 28 + 12 + 16 = 56 bytes before the end of the file.
    if (at < m_dataStart || at > fileSize - kTrailerSize - kRecordHead || !readAt(*m_in, at, head, sizeof(head)) ||
        head[0] != kIndexMagic || head[1] != fileSize - kTrailerSize - kRecordHead - at)
        return false;
    std::vector<std::uint8_t> payload(head[1]);
    if (!readAt(*m_in, at + kRecordHead, payload.data(), payload.size()) || crcOf(payload) != head[2])
        return false;
    Reader r(payload.data(), payload.size());
    const auto count = r.get<std::uint32_t>();
    // The count must account for the payload to the byte before memory is taken for that many
    // offsets.
    if (!r.ok() || payload.size() != 4 + 8ull * count)
        return false;
    std::vector<std::uint64_t> offsets(count);
    for (std::uint64_t& o : offsets) {
        o = r.get<std::uint64_t>();
        if (o < m_dataStart || o + kRecordHead > at)
            return false;
    }
    m_offsets = std::move(offsets);
    m_tail.closed = true;
    return true;
}

// Rebuilds the offsets by stepping from record head to record head, and notes in m_tail where and
// why the walk stopped. Payload checksums are not tested here; readFrameAt() does that when the
// frame is read.
void KyrQvr::findFrames(std::uint64_t fileSize)
{
    m_offsets.clear();
    std::uint64_t at = m_dataStart;
    while (at < fileSize) {
        std::uint32_t head[3];
        if (fileSize - at < kRecordHead || !readAt(*m_in, at, head, sizeof(head))) {
            m_tail = {false, true, at, "incomplete record head"};
            return;
        }
        if (head[0] != kFrameMagic) {
            // An index that was written whole, with its trailer cut off, is no damage to the frames.
            const bool index = head[0] == kIndexMagic;
            m_tail = {false, true, at, index ? "index without trailer" : "no frame record"};
            return;
        }
        // The record claims more bytes than the file still has. The frames before it stay usable.
        if (head[1] > fileSize - at - kRecordHead) {
            m_tail = {false, true, at, "incomplete frame " + std::to_string(m_offsets.size())};
            return;
        }
        m_offsets.push_back(at);
        at += kRecordHead + head[1];
    }
    // Ends after a whole frame: the writer did not close the file.
    m_tail = {false, false, at, "not closed"};
}

// The size from the channel table, not that of the current frame's image; 0 for an unknown
// channel.
int KyrQvr::width(int channel) const
{
    for (const Channel& c : m_channels)
        if (c.id == channel)
            return c.width;
    return 0;
}

int KyrQvr::height(int channel) const
{
    for (const Channel& c : m_channels)
        if (c.id == channel)
            return c.height;
    return 0;
}

float KyrQvr::currentFrameIrExposureTime(int camera) const
{
    return camera == 0 || camera == 1 ? m_frame.irExposure[camera] : 0.0f;
}

std::uint32_t KyrQvr::channelFlags(int channel) const
{
    const Image* i = imageOf(channel);
    return i ? i->flags : 0;
}

// May give -1 or the frame count; grab() checks for both before using it.
long KyrQvr::nextIndex(long from) const
{
    return m_settings.invert ? from - 1 : from + 1;
}

// Only sets the frame that the next grab() loads; the current frame stays. When playing backward,
// playing goes on downward from there.
int KyrQvr::seek(unsigned int frame)
{
    if (!m_in || frame >= m_offsets.size())
        return -1;
    m_next = static_cast<long>(frame);
    return 0;
}

// Loads the next frame in playing direction. On false, m_ended tells the end of the recording from
// a damaged frame.
bool KyrQvr::grab()
{
    m_ended = false;
    if (!m_in)
        return false;
    const long count = static_cast<long>(m_offsets.size());
    // The bound stops a repeating recording without any snapshot from looping forever when only
    // snapshots are wanted.
    for (long visited = 0; visited <= count; ++visited) {
        if (m_next < 0 || m_next >= count) {
            if (!m_settings.repeatFile || count == 0) {
                m_ended = true;
                return fail("end of recording");
            }
            m_next = m_settings.invert ? count - 1 : 0;
        }
        const long index = m_next;
        // Moved on before reading, so after a damaged frame the next grab() goes on with the one
        // that follows.
        m_next = nextIndex(index);
        if (!readFrameAt(static_cast<std::size_t>(index))) {
            m_current = index;
            return false;
        }
        m_current = index;
        if (!m_settings.playSnapshotsOnly || (m_frame.flags & kSnapshot))
            return true;
    }
    m_ended = true;
    return fail("no snapshot frame");
}

// Checks and parses one record into m_frame. The images stay packed until retrieveChannelImg()
// asks for them.
bool KyrQvr::readFrameAt(std::size_t index)
{
    // Emptied first, so after a failed read no images of the previous frame are taken for this
    // one.
    m_frame = Frame();
    const std::string name = "frame " + std::to_string(index);
    std::uint32_t head[3];
    const std::uint64_t at = m_offsets[index];
    if (!readAt(*m_in, at, head, sizeof(head)) || head[0] != kFrameMagic)
        return fail(name + ": damaged record");
    if (head[1] > m_fileSize - at - kRecordHead)
        return fail(name + ": incomplete");
    std::vector<std::uint8_t> payload(head[1]);
    if (!readAt(*m_in, at + kRecordHead, payload.data(), payload.size()))
        return fail(name + ": incomplete");
    if (crcOf(payload) != head[2])
        return fail(name + ": checksum mismatch");
    Reader r(payload.data(), payload.size());
    // Filled apart and moved into m_frame only after every check has passed.
    Frame f;
    r.get<std::uint32_t>(); // frame index as written
    f.timestamp = r.get<double>();
    f.flags = r.get<std::uint32_t>();
    f.captureMode = r.get<std::int32_t>();
    f.laserTemperature = r.get<float>();
    f.hubTemperature = r.get<float>();
    if (const std::uint8_t* g = r.getBytes(4))
        std::memcpy(f.gains, g, 4);
    f.irGain = r.get<std::int32_t>();
    f.colorExposure = r.get<float>();
    f.irExposure[0] = r.get<float>();
    f.irExposure[1] = r.get<float>();
    const auto count = r.get<std::uint32_t>();
    for (std::uint32_t k = 0; r.ok() && k < count; ++k) {
        Image i;
        i.channel = r.get<std::int32_t>();
        i.flags = r.get<std::uint32_t>();
        i.rows = r.get<std::int32_t>();
        i.cols = r.get<std::int32_t>();
        i.type = r.get<std::int32_t>();
        i.encoding = r.get<std::uint8_t>();
        const auto size = r.get<std::uint32_t>();
        const std::uint8_t* bytes = r.getBytes(size);
        if (!bytes)
            break;
        i.stored.assign(bytes, bytes + size);
        f.images.push_back(std::move(i));
    }
    // The fields must use up the payload exactly; bytes left over count as damage too.
    if (!r.ok() || !r.atEnd())
        return fail(name + ": damaged content");
    m_frame = std::move(f);
    m_error.clear();
    return true;
}

// Unpacks one image of the current frame anew at each call. False means no such image, no pixels
// or data that does not fit its shape; the caller's image is then left as it was.
bool KyrQvr::retrieveChannelImg(int channel, cv::Mat& image) const
{
    const Image* i = imageOf(channel);
    if (!i || i->rows <= 0 || i->cols <= 0 || !validType(i->type))
        return false;
    const std::uint64_t bytes = static_cast<std::uint64_t>(i->rows) * static_cast<std::uint64_t>(i->cols) *
                                CV_ELEM_SIZE(i->type);
    if (bytes > kMaxImageBytes)
        return false;
    // Newly allocated, so its rows have no gaps, as the memcpy and inflateStrips() need.
    cv::Mat out(i->rows, i->cols, i->type);
    switch (i->encoding) {
    case kRaw:
        if (i->stored.size() != bytes)
            return false;
        std::memcpy(out.data, i->stored.data(), bytes);
        break;
    case kZlib:
    case kPredicted: {
        if (!inflateStrips(i->stored, out))
            return false;
        if (i->encoding == kPredicted) {
            if (out.depth() != CV_8U)
                return false;
            // Must follow the unpacking of all strips and use the lag given to predict().
            unpredict(out, 2 * out.elemSize());
        }
        break;
    }
    case kJpeg:
    case kJpegMosaic:
        if (!KyrQvrJpeg::decode(i->stored, i->encoding == kJpegMosaic, out))
            return false;
        break;
    default:
        return false;
    }
    image = out;
    return true;
}
