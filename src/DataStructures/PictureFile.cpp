/*
 * Moves pictures between files and OpenCV matrices through a byte buffer in memory. Reading loads
 * the whole file and then decodes it, while writing encodes completely before the file is touched.
 */
#include "src/DataStructures/PictureFile.h"

#include "src/Base/VgLogging.h"

#include "DurableFile/DurableFile.h"

#include <opencv2/imgcodecs.hpp>

#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

namespace RenderTools {

namespace {

// The file's bytes; false when it is not a readable file.
bool readBytes(const std::string& path, std::vector<unsigned char>& bytes)
{
    std::error_code ec;
    // The overload with an error code returns false for an unreachable path instead of throwing.
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reaching the end is the normal outcome; only a real read error sets bad.
    return !in.bad();
}

} // namespace

cv::Mat readPictureFile(const std::string& path)
{
    std::vector<unsigned char> bytes;
    if (!readBytes(path, bytes)) {
        KYR_LOG(1, L"The picture '%hs' is missing.", path.c_str());
        return {};
    }
    cv::Mat picture;
    // An empty file skips the decoder and is reported below like an undecodable one.
    if (!bytes.empty()) picture = cv::imdecode(bytes, cv::IMREAD_COLOR);
    if (picture.empty()) KYR_LOG(1, L"The picture '%hs' cannot be read.", path.c_str());
    return picture;
}

bool writePicture(const std::filesystem::path& file, const cv::Mat& picture, const std::vector<int>& params)
{
    if (picture.empty() || !file.has_extension()) return false;
    std::vector<unsigned char> bytes;
    try {
        // The extension selects the encoder, and OpenCV throws when it knows none for it.
        if (!cv::imencode(file.extension().string(), picture, bytes, params)) return false;
    } catch (const cv::Exception&) {
        return false;
    }
    // The view only borrows the encoded bytes, so the buffer must live until the call returns.
    return durable::writeText(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace RenderTools
