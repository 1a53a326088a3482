// Picture files of the plug-in.
//
// Reading: the plug-in's own pictures (start screen, guidance symbols, icons),
// in colour (8-bit BGR). A picture that is missing or cannot be decoded is an
// error: one log line names it (level 1) and the picture is empty; OpenCV's
// own reader is not asked, so it prints nothing.
//
// Writing: diagnostic and report pictures saved whole: the picture is encoded
// in memory in the format of the file's extension (".png", ".jpg", ...) and
// written through the durable writer, so that a kill or a full disk leaves the
// old picture (or none) instead of a cut one.
#pragma once

#include <opencv2/core.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace RenderTools {

cv::Mat readPictureFile(const std::string& path);

// `params` as cv::imwrite takes them; false when the picture cannot be encoded
// (an empty picture, an unknown extension) or written.
[[nodiscard]] bool writePicture(const std::filesystem::path& file, const cv::Mat& picture,
                                const std::vector<int>& params = {});

} // namespace RenderTools
