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

// Draws `text` into `image` at `point`; "\n" separates lines and empty lines
// are dropped. Text of ASCII characters only is drawn with the Hershey simplex
// font, anti-aliased; with alignment 4 every line starts at point.x - the
// block's width. Other text is rasterised with a TrueType sans font (light
// weight, anti-aliased, height round(trunc(scale * 24) * 96 / 72) pixels)
// into the rectangle from `point` to (width - point.x, height - point.y):
// left-aligned at its left, centred, or right-aligned at its right edge
// (alignment 4), its top at point.y; every pixel the glyphs touch takes
// `colour`. Returns the Hershey size of the whole text (a line with any
// non-ASCII character measured as that many 'X' as it has UTF-16 units):
// width max(line width + thickness), height
// sum(line height + baseline + thickness); (0, 0) and nothing drawn for an
// empty image or text, or when the font cannot be loaded. `image` is 8-bit,
// three channels.
cv::Size drawText(cv::Mat& image, const Vek_1_1::String& text, cv::Point point, int alignment,
                  const cv::Scalar& colour, double scale, int thickness);
// The same with kAlignLeftBelow.
cv::Size drawText(cv::Mat& image, const Vek_1_1::String& text, cv::Point point, const cv::Scalar& colour,
                  double scale, int thickness);
// Image-anchored text. `position` picks the anchor: low nibble left edge (1,
// and any other value: x = 5), centre (2: width / 2) or right edge (4:
// width - 5); high nibble top (0x10, and any other value: y = 5), middle
// (0x20: (height - h) / 2) or bottom (0x40: height - h - 5), h the text's
// height. The scale shrinks in steps of 0.1 until the text is not wider than
// the image, and while it is taller and the scale above 0.1. Right-anchored
// non-ASCII text is right-aligned 5 pixels inside the right edge.
cv::Size drawText(cv::Mat& image, const Vek_1_1::String& text, int position, int alignment,
                  const cv::Scalar& colour, double scale, int thickness);
// The size drawText reports for `text`, without drawing.
cv::Size textSize(const Vek_1_1::String& text, double scale, int thickness);

// Decimal digits of `value`, no padding.
Vek_1_1::String intToString(unsigned int value);

// One of ten fixed colours by i mod 10 (remainder with the sign of i; a
// negative remainder gives white): white, blue, green, brown, light blue,
// magenta, yellow, grey, dark red, azure.
cv::Scalar predefinedColor(int i);

// Marker shapes at `point` (rounded to the nearest pixel) of radius `r`,
// thickness rounded, 8-connected: a circle; a plus; a diamond (joining the
// four points r away along the axes); a square (corners r away diagonally);
// a cross (the two diagonals). A thickness below 0.5 draws one pixel wide.
void drawCircleMarker(cv::Mat& image, const cv::Vec2d& point, int r, const cv::Scalar& colour, float thickness);
void drawPlusMarker(cv::Mat& image, const cv::Vec2d& point, int r, const cv::Scalar& colour, float thickness);
void drawDiamondMarker(cv::Mat& image, const cv::Vec2d& point, int r, const cv::Scalar& colour, float thickness);
void drawSquareMarker(cv::Mat& image, const cv::Vec2d& point, int r, const cv::Scalar& colour, float thickness);
void drawCrossMarker(cv::Mat& image, const cv::Vec2d& point, int r, const cv::Scalar& colour, float thickness);

// When the name and the image are not empty and the option "ShowOpenCV"
// (false) is set: shows the image in a resizable window of that name (16-bit
// signed images stretched to 8 bits, two-channel float images as their
// stretched magnitude) and waits `waitMs` for a key; a negative wait takes the
// option "ShowOpenCVWait" (1). Otherwise nothing happens. A display that cannot
// be opened is logged, not thrown.
void showDebugImage(const std::string& windowName, const cv::Mat& image, int waitMs);

} // namespace RenderTools
