#include "src/DataStructures/PictureFile.h"

#include "DurableFile/DurableFile.h"

#include <opencv2/imgcodecs.hpp>

#include <string_view>

namespace RenderTools {

bool writePicture(const std::filesystem::path& file, const cv::Mat& picture, const std::vector<int>& params)
{
    if (picture.empty() || !file.has_extension()) return false;
    std::vector<unsigned char> bytes;
    try {
        if (!cv::imencode(file.extension().string(), picture, bytes, params)) return false;
    } catch (const cv::Exception&) {
        return false;
    }
    return durable::writeText(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace RenderTools
