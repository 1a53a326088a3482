// The plug-in's picture files (start screen, guidance symbols, icons), read
// in colour (8-bit BGR). A picture that is missing or cannot be decoded is an
// error: one log line names it (level 1) and the picture is empty; OpenCV's
// own reader is not asked, so it prints nothing.
#pragma once

#include <opencv2/core.hpp>

#include <string>

cv::Mat readPictureFile(const std::string& path);
