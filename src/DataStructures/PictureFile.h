// Diagnostic and report pictures saved whole: the picture is encoded in memory
// in the format of the file's extension (".png", ".jpg", ...) and written
// through the durable writer, so that a kill or a full disk leaves the old
// picture (or none) instead of a cut one.
#pragma once

#include <opencv2/core.hpp>

#include <filesystem>
#include <vector>

namespace RenderTools {

// `params` as cv::imwrite takes them; false when the picture cannot be encoded
// (an empty picture, an unknown extension) or written.
[[nodiscard]] bool writePicture(const std::filesystem::path& file, const cv::Mat& picture,
                                const std::vector<int>& params = {});

} // namespace RenderTools
