/*
 * Draws text, marker shapes and diagnostic windows with OpenCV. Text is first split into lines
 * that hold the same characters in three forms: one gives the size, the other two feed either the
 * Hershey path for pure ASCII or the TrueType path for the rest. The image-anchored drawText works
 * out a scale and a point, then hands over to the point form, so both draw through the same code.
 * The two colour tables are built at first use and only read afterwards; the drawing itself goes
 * straight into the caller's image.
 */
#include "src/DataStructures/RenderTools2d.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/Base/VgLogging.h"

#include <opencv2/freetype.hpp>
#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cmath>
#include <cwctype>
#include <vector>

namespace RenderTools {

namespace {

constexpr int kPaletteSize = 1024;

// Draws byte triples from a fixed-seed generator until 1024 of them pass the test below. The seed,
// the order of the draws and the threshold together determine the table, so changing one of them
// changes the colours randomColor hands out.
std::array<cv::Scalar, kPaletteSize> makePalette()
{
    std::array<cv::Scalar, kPaletteSize> palette;
    cv::RNG rng(1234567);
    for (int kept = 0; kept < kPaletteSize;) {
        // Three separate statements fix the order red, green, blue; as arguments of one call the
        // draws would have no defined order.
        const int red = static_cast<int>(static_cast<unsigned>(rng) & 255u);
        const int green = static_cast<int>(static_cast<unsigned>(rng) & 255u);
        const int blue = static_cast<int>(static_cast<unsigned>(rng) & 255u);
        const int mean = (blue + green + red) / 3;
        // Rejects greyish triples: blue 100, green 110, red 120 has mean 110 and a largest
        // deviation of 10, so it is dropped; 200, 40, 60 has mean 100 and deviation 100, so it
        // stays. `kept` advances only for accepted colours.
        if (std::max({std::abs(blue - mean), std::abs(green - mean), std::abs(red - mean)}) < 50) continue;
        palette[static_cast<std::size_t>(kept++)] = cv::Scalar(blue, green, red);
    }
    return palette;
}

constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr double kScreenDpi = 96.0;

// One line of text in three forms. `drawn` and `measured` can differ in length, because a line
// with a non-ASCII character has its measured form replaced as a whole.
struct TextLine {
    std::string drawn;    // what the vector font draws
    std::string measured; // what is measured
    std::string utf8;     // what the TrueType font draws
};

// Appends one code point as one to four bytes. U+00E9 takes the second branch and gives 0xC3 0xA9.
// The caller has to keep `c` at or below 0x10FFFF, the most the last branch is meant to hold.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Splits at newlines and builds the three forms in step: "a\n\nbc" gives the two lines "a" and
// "bc".
std::vector<TextLine> splitLines(const Vek_1_1::String& text)
{
    std::vector<TextLine> lines;
    TextLine current;
    bool ascii = true;
    std::size_t units = 0; // UTF-16 code units
    // Closes the current line and resets all its state. Without the reset of `ascii`, one accented
    // line would turn the later ones into rows of 'X' as well.
    const auto flush = [&] {
        // A line of one accented letter and a digit is measured as "XX"; a single character above
        // 0xFFFF also counts as two units.
        if (!ascii) current.measured.assign(units, 'X');
        if (!current.measured.empty()) lines.push_back(current);
        current = {};
        ascii = true;
        units = 0;
    };
    for (const wchar_t c : text.view()) {
        if (c == L'\n') {
            flush();
            continue;
        }
        const auto code = static_cast<char32_t>(c);
        const bool isAsciiChar = code < 128;
        ascii = ascii && isAsciiChar;
        units += code > 0xFFFF ? 2 : 1;
        // A control character such as a tab is drawn as '?' here, while the measured form keeps
        // it.
        current.drawn += isAsciiChar && std::iswprint(static_cast<wint_t>(c)) ? static_cast<char>(c) : '?';
        current.measured += isAsciiChar ? static_cast<char>(c) : 'X';
        appendUtf8(current.utf8, code > 0x10FFFF ? U'?' : code);
    }
    // The last line has no newline behind it and would be lost without this call.
    flush();
    return lines;
}

// Chooses the font for the whole text: one character outside ASCII sends every line to the
// TrueType path.
bool isAscii(const Vek_1_1::String& text)
{
    for (const wchar_t c : text.view())
        if (static_cast<char32_t>(c) >= 128) return false;
    return true;
}

// Lines are stacked and the widest sets the width. Two lines of 40 x 10 and 60 x 10 with baseline
// 5 and thickness 1 give 61 x 32.
cv::Size totalSize(const std::vector<TextLine>& lines, double scale, int thickness)
{
    cv::Size total(0, 0);
    for (const TextLine& line : lines) {
        int baseline = 0;
        const cv::Size s = cv::getTextSize(line.measured, cv::FONT_HERSHEY_SIMPLEX, scale, thickness, &baseline);
        total.width = std::max(total.width, s.width + thickness);
        total.height += s.height + baseline + thickness;
    }
    return total;
}

void drawHershey(cv::Mat& image, const std::vector<TextLine>& lines, cv::Point point, int alignment,
                 const cv::Scalar& colour, double scale, int thickness, int blockWidth)
{
    const int horizontal = alignment & 0x0F;
    const int vertical = alignment & 0xF0;
    int y = point.y;
    for (const TextLine& line : lines) {
        int baseline = 0;
        const cv::Size s = cv::getTextSize(line.measured, cv::FONT_HERSHEY_SIMPLEX, scale, thickness, &baseline);
        const int dx = horizontal == 2 ? -(s.width / 2) : horizontal == 4 ? -blockWidth : 0;
        // putText places a line by its baseline, so text below the point must move down by its
        // height: for height 10 at y = 50 the baseline is 60, for the middle 55, and for 0x10 it
        // stays 50.
        const int dy = vertical == 0x10 ? 0 : vertical == 0x20 ? s.height / 2 : s.height;
        cv::putText(image, line.drawn, cv::Point(point.x + dx, y + dy), cv::FONT_HERSHEY_SIMPLEX, scale, colour,
                    thickness, cv::LINE_AA, false);
        y += baseline + s.height;
    }
}

// White glyphs on black in an image of the target's size, then every touched
// pixel of the target takes the colour.
bool drawTrueType(cv::Mat& image, const std::vector<TextLine>& lines, cv::Point point, int alignment,
                  const cv::Scalar& colour, double scale)
{
    cv::Ptr<cv::freetype::FreeType2> font;
    // The font is loaded anew on each call. A failure leaves the image untouched, and drawText
    // turns the false into a size of (0, 0).
    try {
        font = cv::freetype::createFreeType2();
        font->loadFontData(kFontFile, 0);
    } catch (const cv::Exception& e) {
        KYR_LOG(3, "Font %hs not loaded: %hs", kFontFile, e.what());
        return false;
    }
    // Converts points to pixels: scale 0.5 gives 12 points and a height of 16 pixels.
    const int height = static_cast<int>(std::lround(std::trunc(scale * 24.0) * kScreenDpi / 72.0));
    // A scale below 1/24 truncates to height 0. That counts as success, so the caller still gets
    // the measured size although nothing is drawn.
    if (height <= 0) return true;
    const int left = point.x;
    // The right edge mirrors the left one: 640 columns and x = 5 give 5 to 635. As both add up to
    // the image width, centred text lies on the image's middle whatever the point is; text 100
    // wide starts at 270, or at 535 when right-aligned.
    const int right = image.cols - point.x;
    const int horizontal = alignment & 0x0F;
    cv::Mat glyphs = cv::Mat::zeros(image.size(), CV_8UC3);
    int top = point.y;
    const int lineStep = static_cast<int>(std::lround(height * 1.15));
    for (const TextLine& line : lines) {
        int baseline = 0;
        const cv::Size s = font->getTextSize(line.utf8, height, -1, &baseline);
        const int x = horizontal == 2 ? (left + right - s.width) / 2 : horizontal == 4 ? right - s.width : left;
        font->putText(glyphs, line.utf8, cv::Point(x, top), height, cv::Scalar::all(255), -1, cv::LINE_AA, false);
        top += lineStep;
    }
    cv::Mat mask;
    cv::cvtColor(glyphs, mask, cv::COLOR_BGR2GRAY);
    // Must match the target's size and type: copyTo reallocates a target that differs, which would
    // cut it off from the caller's pixels.
    cv::Mat filled(image.size(), image.type(), colour);
    filled.copyTo(image, mask);
    return true;
}

bool showOpenCv(const Vek_1_1::SmartPtr<Options>& options)
{
    return options && getOptionValue<bool>(*options, L"ShowOpenCV");
}

// Types without a conversion of their own come back as a header on the same pixels, so the result
// is for reading only.
cv::Mat displayable(const cv::Mat& image)
{
    cv::Mat out;
    if (image.type() == CV_16SC1) {
        cv::normalize(image, out, 0, 255, cv::NORM_MINMAX, CV_8U);
    } else if (image.type() == CV_32FC2) {
        std::vector<cv::Mat> xy;
        cv::split(image, xy);
        cv::Mat magnitude, bytes;
        cv::magnitude(xy[0], xy[1], magnitude);
        // Rounds and saturates to bytes before the stretch: magnitudes 0, 100 and 400 become 0,
        // 100 and 255, and differences above 255 are lost.
        cv::convertScaleAbs(magnitude, bytes);
        cv::normalize(bytes, out, 0, 255, cv::NORM_MINMAX, CV_8U);
    } else {
        out = image;
    }
    return out;
}

} // namespace

cv::Scalar randomColor(int i)
{
    static const std::array<cv::Scalar, kPaletteSize> palette = makePalette();
    int k = i % kPaletteSize;
    // The remainder keeps the sign of `i`, and a negative one would index before the table.
    if (k < 0) k += kPaletteSize;
    return palette[static_cast<std::size_t>(k)];
}

cv::Size drawText(cv::Mat& image, const Vek_1_1::String& text, cv::Point point, int alignment,
                  const cv::Scalar& colour, double scale, int thickness)
{
    if (image.empty() || text.isEmpty()) return {0, 0};
    const std::vector<TextLine> lines = splitLines(text);
    const cv::Size total = totalSize(lines, scale, thickness);
    if (isAscii(text)) {
        drawHershey(image, lines, point, alignment, colour, scale, thickness, total.width);
        return total;
    }
    // The size is the Hershey measure even when the TrueType font did the drawing.
    return drawTrueType(image, lines, point, alignment, colour, scale) ? total : cv::Size(0, 0);
}

cv::Size drawText(cv::Mat& image, const Vek_1_1::String& text, int position, int alignment,
                  const cv::Scalar& colour, double scale, int thickness)
{
    if (image.empty() || text.isEmpty()) return {0, 0};
    const std::vector<TextLine> lines = splitLines(text);
    cv::Size size = totalSize(lines, scale, thickness);
    // The reduced scale is passed on to the point form, which measures again with it, so the
    // returned size is that of the shrunk text.
    while (size.width > image.cols || (size.height > image.rows && scale > 0.1)) {
        scale -= 0.1;
        size = totalSize(lines, scale, thickness);
    }
    const int horizontal = position & 0x0F;
    const int vertical = position & 0xF0;
    // `position` sets only the point; `alignment` decides how the text lies around it. A right
    // position with left alignment starts the text 5 pixels before the edge, so the two have to
    // match.
    int x = horizontal == 2 ? image.cols / 2 : horizontal == 4 ? image.cols - 5 : 5;
    // The TrueType path right-aligns at width - x: keep that edge inside.
    if (horizontal == 4 && (alignment & 0x0F) == 4 && !isAscii(text)) x = 5;
    // This is the top of the block: with 480 rows and a height of 32, the middle gives 224 and the
    // bottom 443.
    const int y = vertical == 0x20 ? (image.rows - size.height) / 2 : vertical == 0x40 ? image.rows - size.height - 5 : 5;
    return drawText(image, text, cv::Point(x, y), alignment, colour, scale, thickness);
}

cv::Size textSize(const Vek_1_1::String& text, double scale, int thickness)
{
    return totalSize(splitLines(text), scale, thickness);
}

cv::Size drawText(cv::Mat& image, const Vek_1_1::String& text, cv::Point point, const cv::Scalar& colour,
                  double scale, int thickness)
{
    return drawText(image, text, point, kAlignLeftBelow, colour, scale, thickness);
}

Vek_1_1::String intToString(unsigned int value) { return Vek_1_1::String(std::to_wstring(value)); }

cv::Scalar predefinedColor(int i)
{
    static const std::array<cv::Scalar, 10> colours = {
        cv::Scalar(255, 255, 255), cv::Scalar(255, 29, 37),   cv::Scalar(122, 201, 67), cv::Scalar(0, 80, 136),
        cv::Scalar(255, 176, 59),  cv::Scalar(255, 0, 255),   cv::Scalar(0, 255, 255),  cv::Scalar(128, 128, 128),
        cv::Scalar(20, 20, 128),   cv::Scalar(255, 153, 17)};
    const int k = i % 10;
    // Negative numbers are not wrapped as in randomColor: 13 gives entry 3, while -3 gives entry
    // 0.
    return k < 0 ? colours[0] : colours[static_cast<std::size_t>(k)];
}

namespace {

// Markers round their centre once and add whole offsets to it, which keeps their arms equally
// long.
cv::Point rounded(const cv::Vec2d& p) { return {cvRound(p[0]), cvRound(p[1])}; }

// OpenCV refuses a width of 0 (a thickness below 0.5): one pixel at least.
int width(float thickness) { return std::max(1, cvRound(thickness)); }

void stroke(cv::Mat& image, cv::Point a, cv::Point b, const cv::Scalar& colour, float thickness)
{
    cv::line(image, a, b, colour, width(thickness), cv::LINE_8);
}

} // namespace

void drawCircleMarker(cv::Mat& image, const cv::Vec2d& point, int r, const cv::Scalar& colour, float thickness)
{
    cv::circle(image, rounded(point), r, colour, width(thickness), cv::LINE_8);
}

void drawPlusMarker(cv::Mat& image, const cv::Vec2d& point, int r, const cv::Scalar& colour, float thickness)
{
    const cv::Point p = rounded(point);
    stroke(image, {p.x - r, p.y}, {p.x + r, p.y}, colour, thickness);
    stroke(image, {p.x, p.y - r}, {p.x, p.y + r}, colour, thickness);
}

void drawDiamondMarker(cv::Mat& image, const cv::Vec2d& point, int r, const cv::Scalar& colour, float thickness)
{
    const cv::Point p = rounded(point);
    // Top, right, bottom, left; the modulo below joins the last corner to the first.
    const cv::Point corners[4] = {{p.x, p.y - r}, {p.x + r, p.y}, {p.x, p.y + r}, {p.x - r, p.y}};
    for (int k = 0; k < 4; ++k) stroke(image, corners[k], corners[(k + 1) % 4], colour, thickness);
}

void drawSquareMarker(cv::Mat& image, const cv::Vec2d& point, int r, const cv::Scalar& colour, float thickness)
{
    const cv::Point p = rounded(point);
    // Both corners belong to the outline, so r = 3 spans 7 pixels at thickness 1.
    cv::rectangle(image, cv::Point(p.x - r, p.y - r), cv::Point(p.x + r, p.y + r), colour, width(thickness),
                  cv::LINE_8);
}

void drawCrossMarker(cv::Mat& image, const cv::Vec2d& point, int r, const cv::Scalar& colour, float thickness)
{
    const cv::Point p = rounded(point);
    stroke(image, {p.x - r, p.y - r}, {p.x + r, p.y + r}, colour, thickness);
    stroke(image, {p.x + r, p.y - r}, {p.x - r, p.y + r}, colour, thickness);
}

void showDebugImage(const std::string& windowName, const cv::Mat& image, int waitMs)
{
    if (windowName.empty() || image.empty()) return;
    const Vek_1_1::SmartPtr<Options> options = PluginServices::opts();
    if (!showOpenCv(options)) return;
    // A wait of 0 is passed on, and OpenCV then waits for a key without a time limit.
    const int wait = waitMs < 0 ? getOptionValue<int>(*options, L"ShowOpenCVWait") : waitMs;
    try {
        cv::namedWindow(windowName, cv::WINDOW_NORMAL);
        cv::imshow(windowName, displayable(image));
        // waitKey also runs the window's event handling, without which the image would not be
        // painted.
        cv::waitKey(wait);
    } catch (const cv::Exception& e) {
        KYR_LOG(3, "Diagnostic window %hs not shown: %hs", windowName.c_str(), e.what());
    }
}

} // namespace RenderTools
