/*
 * Packs 8-bit images with one or three channels as JPEG and unpacks them again. A mosaic is split
 * into four planes, each holding every second pixel of every second row, and each plane becomes a
 * JPEG stream of its own; other images make one stream. Both forms are stored as a stream count,
 * the stream sizes and the streams. Planes are handled in parallel, and one that fails makes the
 * whole call fail.
 */
#include "KyrQvrJpeg.h"

#include "KyrQvrBytes.h"

#include "Parallel/ParallelRanges.h"

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace KyrQvrJpeg {

namespace {

constexpr int kPlanes = 4;

// The plane of a mosaic's cells at row offset k / 2 and column offset k % 2.
cv::Rect planeGrid(const cv::Size& size, int k)
{
    // The result holds the plane's first cell and its number of cells, not the area it spans. A
    // mosaic 5 wide and 3 high gives planes of 3x2, 2x2, 3x1 and 2x1, together its 15 pixels.
    const int dy = k / 2, dx = k % 2;
    return {dx, dy, (size.width - dx + 1) / 2, (size.height - dy + 1) / 2};
}

cv::Mat planeOf(const cv::Mat& mosaic, int k)
{
    const cv::Rect g = planeGrid(mosaic.size(), k);
    cv::Mat plane(g.height, g.width, CV_8UC1);
    for (int r = 0; r < g.height; ++r) {
        const std::uint8_t* src = mosaic.ptr<std::uint8_t>(g.y + 2 * r) + g.x;
        std::uint8_t* dst = plane.ptr<std::uint8_t>(r);
        for (int c = 0; c < g.width; ++c)
            dst[c] = src[2 * c];
    }
    return plane;
}

// Reverses planeOf(): plane must have the size planeGrid() gives for k. Only the cells of that
// plane are written.
void putPlane(const cv::Mat& plane, int k, cv::Mat& mosaic)
{
    const cv::Rect g = planeGrid(mosaic.size(), k);
    for (int r = 0; r < g.height; ++r) {
        const std::uint8_t* src = plane.ptr<std::uint8_t>(r);
        std::uint8_t* dst = mosaic.ptr<std::uint8_t>(g.y + 2 * r) + g.x;
        for (int c = 0; c < g.width; ++c)
            dst[2 * c] = src[c];
    }
}

// OpenCV sets up its codecs at their first use; done by several threads at
// once that races (seen by ThreadSanitizer), so it is done once beforehand.
void setUpCodecs()
{
    static std::once_flag once;
    std::call_once(once, [] { cv::haveImageWriter(".jpg"); });
}

bool encodeOne(const cv::Mat& image, int quality, std::vector<std::uint8_t>& out)
{
    // OpenCV reports many failures by throwing; they become false here, which encode() collects in
    // its flag.
    try {
        return cv::imencode(".jpg", image, out,
                           {cv::IMWRITE_JPEG_QUALITY, std::clamp(quality, 1, 100), cv::IMWRITE_JPEG_OPTIMIZE, 1});
    } catch (const cv::Exception&) {
        return false;
    }
}

// Decodes a stream that must give an image of `size` and `type`.
bool decodeOne(const std::uint8_t* data, std::uint32_t size, const cv::Size& expected, int type, cv::Mat& out)
{
    // The decoder fills a stream cut short with grey: a stream must end with its end marker.
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8 || data[size - 2] != 0xFF || data[size - 1] != 0xD9)
        return false;
    try {
        const cv::Mat bytes(1, static_cast<int>(size), CV_8UC1, const_cast<std::uint8_t*>(data));
        const int mode = CV_MAT_CN(type) == 1 ? cv::IMREAD_GRAYSCALE : cv::IMREAD_COLOR;
        // Orientation data is ignored because a turned image would no longer match the expected
        // size.
        out = cv::imdecode(bytes, mode | cv::IMREAD_IGNORE_ORIENTATION);
    } catch (const cv::Exception&) {
        return false;
    }
    return !out.empty() && out.size() == expected && out.type() == type;
}

} // namespace

bool storable(int type)
{
    return type == CV_8UC1 || type == CV_8UC3;
}

bool encode(const cv::Mat& image, bool mosaic, int quality, std::vector<std::uint8_t>& out)
{
    if (image.empty() || !storable(image.type()))
        return false;
    setUpCodecs();
    mosaic = mosaic && image.type() == CV_8UC1 && image.rows >= 2 && image.cols >= 2;
    const int count = mosaic ? kPlanes : 1;
    std::vector<std::vector<std::uint8_t>> streams(static_cast<std::size_t>(count));
    std::atomic<bool> ok{true}; // cleared by any stream that fails
    parallel::forEachIndex(streams.size(), [&](std::size_t k) {
        const cv::Mat source = mosaic ? planeOf(image, static_cast<int>(k)) : image;
        if (!encodeOne(source, quality, streams[k]))
            ok = false;
    });
    if (!ok)
        return false;
    out.clear();
    KyrQvrBytes::Writer w(out);
    w.put<std::uint32_t>(static_cast<std::uint32_t>(count));
    KyrQvrBytes::putParts(w, streams);
    return true;
}

// image must come in allocated with the expected size and type, since both are checked against the
// streams. A mosaic is filled in place and may be partly written on failure; otherwise image is
// replaced on success only.
bool decode(const std::vector<std::uint8_t>& stored, bool mosaic, cv::Mat& image)
{
    if (image.empty() || !storable(image.type()) || (mosaic && (image.type() != CV_8UC1 || image.rows < 2 || image.cols < 2)))
        return false;
    setUpCodecs();
    const std::uint32_t expected = mosaic ? kPlanes : 1;
    KyrQvrBytes::Reader r(stored.data(), stored.size());
    // The stored count must fit the kind of image, so a mosaic is not read as a single stream or
    // the other way round.
    if (r.get<std::uint32_t>() != expected || !r.ok())
        return false;
    std::vector<KyrQvrBytes::Part> streams;
    if (!KyrQvrBytes::getParts(r, expected, streams) || !r.atEnd())
        return false;
    if (!mosaic) {
        cv::Mat out;
        if (!decodeOne(streams[0].first, streams[0].second, image.size(), image.type(), out))
            return false;
        image = out;
        return true;
    }
    std::atomic<bool> ok{true}; // cleared by any plane that fails
    parallel::forEachIndex(streams.size(), [&](std::size_t k) {
        const int plane = static_cast<int>(k);
        cv::Mat out;
        // The threads write into the same image without a lock, which works because no two planes
        // share a pixel.
        if (decodeOne(streams[k].first, streams[k].second, planeGrid(image.size(), plane).size(), CV_8UC1, out))
            putPlane(out, plane, image);
        else
            ok = false;
    });
    return ok;
}

} // namespace KyrQvrJpeg
