// Drawing helpers for 2-D images shared by the diagnostic images of several
// subsystems (line features, matchers, calibration) and the live overlays:
// a fixed colour per number, text and the diagnostic windows. They sit this
// low so that every layer above the data model can use them.
#pragma once

#include "VekBase/String.h"

#include <opencv2/core.hpp>

#include <string>

namespace RenderTools {

// A colour (blue, green, red) that depends only on `i`: entry i mod 1024 of a
// palette of 1024 colours that are not greyish, generated once per process
// (thread-safely) from a fixed seed. randomColor(-1) is randomColor(1023).
cv::Scalar randomColor(int i);

// Text alignment of the point forms of drawText: the low nibble places the
// point at the text's left (1), centre (2) or right (4); the high nibble at
// its baseline (0x10), the middle of its first line (0x20) or, for any other
// value, its top (text below the point).
constexpr int kAlignLeftBelow = 0x41;

// Draws `text` into `image` at `point` with the Hershey simplex font, anti-
// aliased; "\n" separates lines and empty lines are dropped. Returns the size
// of the whole text: width max(line width + thickness), height
// sum(line height + baseline + thickness); (0, 0) and nothing drawn for an
// empty image or text. Characters outside ASCII are drawn as '?' (the vector
// font has none of them) and measured as 'X'.
cv::Size drawText(cv::Mat& image, const Vek_1_1::String& text, cv::Point point, int alignment,
                  const cv::Scalar& colour, double scale, int thickness);
// The same with kAlignLeftBelow.
cv::Size drawText(cv::Mat& image, const Vek_1_1::String& text, cv::Point point, const cv::Scalar& colour,
                  double scale, int thickness);

// When the name and the image are not empty and the option "ShowOpenCV"
// (false) is set: shows the image in a resizable window of that name (16-bit
// signed images stretched to 8 bits, two-channel float images as their
// stretched magnitude) and waits `waitMs` for a key; a negative wait takes the
// option "ShowOpenCVWait" (1). Otherwise nothing happens. A display that cannot
// be opened is logged, not thrown.
void showDebugImage(const std::string& windowName, const cv::Mat& image, int waitMs);

} // namespace RenderTools
