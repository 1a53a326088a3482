/*
 * Holds a picture's pixels under one mutex as two pointers, the data read from a file or taken
 * from a bitmap and the bitmap handed to callers, and encodes them to image files with OpenCV. The
 * bitmap is filled from the data on demand. Methods release the lock before calling another method
 * that takes it.
 */
#include "TamLib/TreeObjects.h"
#include "DurableFile/DurableFile.h"
#include "VekBase/File.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cstring>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {
// A missing attribute or one of another type reads as an empty string.
String stringAttr(const AttrContainer& c, std::uint32_t token)
{
    auto* a = dynamic_cast<Attr<String>*>(c.getAttribute(token));
    return a ? a->value() : String(L"");
}
} // namespace

SmartPtr<BitmapPS> Picture::getBitmap(bool load)
{
    {
        std::lock_guard lock(m_pictureMutex);
        if (m_bitmap || !load) return m_bitmap;
    }
    // Runs without the lock, because both calls take it themselves and decoding a file may be
    // slow.
    if (!hasValidData()) loadData();
    std::lock_guard lock(m_pictureMutex);
    // Checked again, as another thread may have set a bitmap in the meantime. It shares the object
    // in m_data and stays null if loading failed.
    if (!m_bitmap) m_bitmap = m_data;
    return m_bitmap;
}

SmartPtr<BitmapPS> Picture::exchangeBitmap(SmartPtr<BitmapPS> bitmap)
{
    std::lock_guard lock(m_pictureMutex);
    // The swap leaves the previous bitmap in the parameter, which is then returned; passing null
    // clears the member.
    m_bitmap.swap(bitmap);
    return bitmap;
}

bool Picture::hasValidData() const
{
    std::lock_guard lock(m_pictureMutex);
    return m_data && !m_data->empty();
}

bool Picture::loadData()
{
    const String path = stringAttr(*this, 10);
    if (path.isEmpty()) return false;
    // This mode delivers three 8-bit channels per pixel, which is what the 24-bit bitmap below
    // expects.
    const cv::Mat image = cv::imread(Vek_1_1::FileSystemItem::pathFromString(path).string(), cv::IMREAD_COLOR);
    if (image.empty()) return false;
    SmartPtr<BitmapPS> data(new BitmapPS(image.cols, image.rows, 24));
    // Copied line by line, since the two images may pad their lines differently.
    for (int y = 0; y < image.rows; ++y) std::memcpy(data->line(y), image.ptr(y), image.cols * 3u);
    std::lock_guard lock(m_pictureMutex);
    m_data = data;
    return true;
}

bool Picture::createDataFromBitmap(const SmartPtr<BitmapPS>& bitmap)
{
    if (!bitmap || bitmap->empty()) return false;
    SmartPtr<BitmapPS> data(new BitmapPS(*bitmap));
    std::lock_guard lock(m_pictureMutex);
    m_data = data;
    return true;
}

SmartPtr<BitmapPS> Picture::getData() const
{
    std::lock_guard lock(m_pictureMutex);
    return m_data;
}

// Prefers the current bitmap, falls back to the data and never reads the source file. The format
// is matched without regard to case, so "PNG" passes and "jpeg" is refused.
bool Picture::saveAs(const String& directory, const String& name, const String& format)
{
    static constexpr std::array<const wchar_t*, 3> kFormats = {L"jpg", L"png", L"bmp"};
    const String extension = format.toLower();
    const bool known = std::any_of(kFormats.begin(), kFormats.end(), [&](const wchar_t* f) { return extension == f; });
    if (name.isEmpty() || !known) return false;
    SmartPtr<BitmapPS> bitmap = getBitmap(false);
    if (!bitmap || bitmap->empty()) bitmap = getData();
    if (!bitmap || bitmap->empty()) return false;
    const bool opaque = bitmap->bitsPerPixel() == 24;
    // Wraps the bitmap's memory without copying, so the local pointer has to keep the bitmap alive
    // until encoding is done.
    const cv::Mat rows(bitmap->height(), bitmap->width(), opaque ? CV_8UC3 : CV_8UC4, bitmap->line(0),
                       static_cast<std::size_t>(bitmap->bytesPerLine()));
    cv::Mat bgr;
    if (opaque)
        bgr = rows;
    else
        cv::cvtColor(rows, bgr, cv::COLOR_BGRA2BGR);
    const std::filesystem::path file =
        Vek_1_1::FileSystemItem::pathFromString(directory) / (name + String(L".") + extension).stringAnsi();
    // Encoding goes to memory first, so a failure there leaves an existing file untouched.
    std::vector<std::uint8_t> bytes;
    try {
        if (!cv::imencode("." + extension.stringAnsi(), bgr, bytes)) return false;
    } catch (const cv::Exception&) {
        return false;
    }
    return durable::writeText(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

String Picture::getFileName(const String& base, int) const
{
    return base + String(L"/") + getName() + String(L".") + stringAttr(*this, 8);
}

} // namespace Tamv6m2p4i30t0
